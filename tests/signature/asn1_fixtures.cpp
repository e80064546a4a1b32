/*
 * Builds the ASN.1 test fixtures by running an openssl shell script through MakeScriptFixtures and
 * reading the DER files it leaves in that directory, and supplies small byte helpers for writing
 * expected encodings. The script makes three RSA keys, a self-signed CA whose subject has a
 * multi-valued RDN, a leaf signed by that CA, a third self-signed certificate without an extension
 * section, a CRL listing two revoked entries, three PKCS#12 files and an unencrypted PKCS#8 key.
 * GetFixtures keeps Make's result in a function-local static, so a returned failure message is
 * reused by every later caller. ToBer rewrites a DER value into indefinite-length BER using
 * ReadHeader and BerValue.
 */
#include "signature/asn1_fixtures.h"
#include <stdexcept>
#include <utility>

#include "support/tools.h"

namespace orvo::test::asn1 {

namespace {

// Three name encodings: string_mask "default" picks BMPString for Cyrillic,
// "utf8only" UTF8String, "nombstr" PrintableString.
constexpr const char* kScript = R"SH(
set -e
for n in 1024 2048 3072; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$n -out k$n.pem 2>/dev/null; done
for mask in default utf8only nombstr; do
  printf '[req]\ndistinguished_name = dn\nstring_mask = %s\nutf8 = yes\nprompt = no\n[dn]\nCN = unused\n' $mask > req_$mask.cnf
done
cat > ext.cnf <<'END'
[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign,digitalSignature
subjectKeyIdentifier = hash
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = emailProtection,codeSigning
subjectAltName = email:joerg@example.org,DNS:example.org
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
END
openssl req -new -key k2048.pem -config req_default.cnf -multivalue-rdn -utf8 \
  -subj "/C=RU/O=Тест+OU=Unit/CN=Иван Петров" -out ca.csr
openssl x509 -req -in ca.csr -key k2048.pem -extfile ext.cnf -extensions ca -days 30 -out ca.pem 2>/dev/null
openssl req -new -key k3072.pem -config req_utf8only.cnf -utf8 -subj "/C=DE/O=Örvø Test/CN=Jörg Müller" -out leaf.csr
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey k2048.pem -set_serial 0x80A1B2 -extfile ext.cnf -extensions leaf \
  -days 20 -out leaf.pem 2>/dev/null
openssl req -new -key k1024.pem -config req_nombstr.cnf -subj "/C=US/ST=Test/L=Town/O=Plain Org/CN=Plain Name" -out v1.csr
openssl x509 -req -in v1.csr -key k1024.pem -days 10 -out v1.pem 2>/dev/null
for c in ca leaf v1; do openssl x509 -in $c.pem -outform DER -out $c.der; done
cat > ca.cnf <<'END'
[ca]
default_ca = CA_default
[CA_default]
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
crl_extensions = crl_ext
[crl_ext]
authorityKeyIdentifier = keyid:always
END
printf 'R\t301231235959Z\t261201000000Z,keyCompromise\t1001\tunknown\t/CN=a\nR\t301231235959Z\t261202000000Z\tA0B1\tunknown\t/CN=b\nV\t301231235959Z\t\t1003\tunknown\t/CN=c\n' > index.txt
echo 01 > crlnumber
openssl ca -gencrl -config ca.cnf -keyfile k2048.pem -cert ca.pem -out crl.pem 2>/dev/null
openssl crl -in crl.pem -outform DER -out crl.der
openssl pkcs12 -export -inkey k3072.pem -in leaf.pem -certfile ca.pem -name "Jörg key" -passout pass:test -out default.p12
openssl pkcs12 -export -legacy -inkey k2048.pem -in ca.pem -passout pass:test -out legacy.p12
openssl pkcs12 -export -inkey k1024.pem -in v1.pem -keypbe NONE -certpbe NONE -nomac -passout pass: -out plain.p12
openssl pkcs8 -topk8 -nocrypt -in k1024.pem -outform DER -out k1024.p8
)SH";

// Only error is set; every other member stays empty, so callers must test error before reading
// certificates or PFX files.
Fixtures Failed(const std::string& why) {
  Fixtures f;
  f.error = why;
  return f;
}

// Gives each produced file the fixed name the tests look it up by; the certificate names record
// the string type each string_mask setting in the script selects.
Fixtures Load(const std::string& dir) {
  Fixtures f;
  f.dir = dir;
  auto file = [&](const char* n) { return ReadFileBytes(dir + "/" + n); };
  f.certs = {{"ca_bmp", file("ca.der")}, {"leaf_utf8", file("leaf.der")}, {"v1_printable", file("v1.der")}};
  f.crl = file("crl.der");
  f.pfx = {{"default", file("default.p12")}, {"legacy", file("legacy.p12")}, {"plain", file("plain.p12")}};
  f.plainKeyPkcs8 = file("k1024.p8");
  return f;
}

Fixtures Make() {
  // Load runs only when the script reported no error, so it never reads from a directory the
  // script did not finish.
  const ScriptFixtures made = MakeScriptFixtures("asn1_fixtures", kScript, {"openssl"});
  if (!made.error.empty()) return Failed(made.error);
  return Load(made.dir);
}

// Returns the header size (identifier plus length octets) and stores the content length. It
// assumes a single identifier octet. For example, 30 82 01 00 gives n = 2, length 0x0100 = 256,
// and a return of 4. b.at throws std::out_of_range when the header runs past the buffer.
size_t ReadHeader(const Bytes& b, size_t at, size_t* length) {
  size_t p = at + 1;
  const uint8_t l = b.at(p++);
  if (l < 0x80) {
    *length = l;
  } else {
    size_t n = l & 0x7F;
    *length = 0;
    while (n-- > 0) *length = (*length << 8) | b.at(p++);
  }
  return p - at;
}

// Appends the BER form of the value at `at` to out and recurses into the children of constructed
// values. Values of any other kind keep their DER bytes.
void BerValue(const Bytes& der, size_t at, Bytes& out) {
  size_t length = 0;
  const size_t header = ReadHeader(der, at, &length);
  const uint8_t id = der[at];
  const size_t content = at + header;
  auto slice = [&](size_t from, size_t to) {
    return Bytes(der.begin() + static_cast<long>(from), der.begin() + static_cast<long>(to));
  };
  // Bit 0x20 marks any constructed value, including SEQUENCE, SET and context tags such as A0, so
  // each of them is rewritten as identifier, 0x80, children, 00 00.
  if (id & 0x20) {
    out.push_back(id);
    out.push_back(0x80);
    for (size_t p = content; p < content + length;) {
      size_t inner = 0;
      const size_t h = ReadHeader(der, p, &inner);
      BerValue(der, p, out);
      // Advances by the child's DER header and length in the input, not by the number of bytes
      // appended to out, which grow once the child is rewritten.
      p += h + inner;
    }
    out.insert(out.end(), {0, 0});
  } else if (id == 0x04 && length > 1) {
    // Only the exact identifier 0x04 is split, so 0x84 stays primitive. For example, 04 03 61 62
    // 63 has half = 1 and becomes 24 80 04 01 61 04 02 62 63 00 00.
    const size_t half = length / 2;
    out.insert(out.end(), {0x24, 0x80});
    for (const Bytes& seg :
         {Tlv(0x04, slice(content, content + half)), Tlv(0x04, slice(content + half, content + length))}) {
      out.insert(out.end(), seg.begin(), seg.end());
    }
    out.insert(out.end(), {0, 0});
  } else {
    // Other primitives, and OCTET STRINGs of zero or one byte, are copied whole, header included.
    const Bytes whole = slice(at, content + length);
    out.insert(out.end(), whole.begin(), whole.end());
  }
}

}  // namespace

// Searches the names in order and throws std::runtime_error for an unknown name. The reference
// stays valid as long as the Fixtures object does.
const Bytes& Fixtures::Cert(const std::string& name) const {
  for (const Named& n : certs) {
    if (n.name == name) return n.der;
  }
  throw std::runtime_error("no certificate " + name);
}

const Bytes& Fixtures::Pfx(const std::string& name) const {
  for (const Named& n : pfx) {
    if (n.name == name) return n.der;
  }
  throw std::runtime_error("no PFX " + name);
}

// The static is initialised on the first call only, so the openssl script runs at most once per
// process when Make returns.
const Fixtures& GetFixtures() {
  static const Fixtures fixtures = Make();
  return fixtures;
}

// Converts only the value that starts at offset 0; any bytes after it are not copied.
Bytes ToBer(const Bytes& der) {
  Bytes out;
  BerValue(der, 0, out);
  return out;
}

// Skips every character that is not a hex digit, so spaces may separate bytes, and accepts either
// case. A final unpaired digit is dropped; for example, "A0 0" gives just A0.
Bytes Hex(const char* hex) {
  Bytes out;
  int nibble = -1;
  for (const char* p = hex; *p; ++p) {
    int v;
    if (*p >= '0' && *p <= '9') {
      v = *p - '0';
    } else if (*p >= 'a' && *p <= 'f') {
      v = *p - 'a' + 10;
    } else if (*p >= 'A' && *p <= 'F') {
      v = *p - 'A' + 10;
    } else {
      continue;
    }
    if (nibble < 0) {
      nibble = v;
    } else {
      // The first digit of each pair is the high nibble.
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

// Writes uppercase pairs separated by single spaces, the same text Hex reads, so tests can compare
// encodings as strings. An empty input gives "".
std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// Uses short-form length below 128, 0x81 plus one octet up to 255, and 0x82 plus two octets above
// that. For example, 200 content bytes give the header 04 81 C8.
Bytes Tlv(uint8_t identifier, const Bytes& content) {
  Bytes out{identifier};
  const size_t n = content.size();
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 256) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins the parts in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace orvo::test::asn1

// Reading the Encrypt dictionary: every refusal from a small file, the
// derived key lengths and algorithms, the permission bits, and the AES
// layer's bounds on data it is handed from a file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "cos/cos_fixture.h"
#include "cos/stream_decode.h"
#include "document/object_table.h"
#include "document/reader.h"
#include "orvopdf/security.h"
#include "security/security_api.h"
#include "security/standard_handler.h"
#include "support/crypto_tools.h"
#include "support/pdf_builder.h"
#include "support/tools.h"

namespace orvo::test {
namespace {

std::string HexOf(size_t bytes) {
  std::string s(1, '<');
  s.append(2 * bytes, '4');
  s += '>';
  return s;
}

const std::string kO32 = " /O " + HexOf(32) + " /U " + HexOf(32);
const std::string kR5Entries = " /O " + HexOf(48) + " /U " + HexOf(48) + " /OE " + HexOf(32) + " /UE " +
                               HexOf(32) + " /Perms " + HexOf(16);
constexpr char kId[] = " /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";

// The Encrypt dictionary is object 3, or with `direct` held by the trailer
// itself.
std::string FileWith(const std::string& encrypt, const std::string& trailerExtra = kId, bool direct = false) {
  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  if (!direct) b.Set(3, encrypt);
  b.EndRevision(PdfBuilder::Xref::kClassic,
                "/Root 1 0 R /Encrypt " + (direct ? encrypt : "3 0 R") + trailerExtra);
  return b.bytes();
}

struct Loaded {
  TPDFErrorCode code;
  int32_t keyLength;
  int32_t algorithm;
  uint32_t stringMethod, streamMethod;
  int32_t p;
};

Loaded LoadEncrypted(const std::string& bytes, bool direct = false) {
  CountingLib lib;
  TPDFDoc* doc = nullptr;
  Loaded r{};
  r.code = CodeOf([&] { doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size())); });
  if (doc != nullptr) {
    r.keyLength = doc->security.keyLength;
    r.p = doc->security.p;
    r.algorithm = security::GetCryptoAlgorithm(doc);
    r.stringMethod = doc->security.stringMethod;
    r.streamMethod = doc->security.streamMethod;
    EXPECT_EQ(doc->encrypted, 1);
    EXPECT_EQ(doc->opened, 0);
    // The Encrypt dictionary is gone from the table, so no save writes it.
    if (!direct) {
      EXPECT_EQ(doc->entries[3].kind, doc::kEntryFree);
    }
    // Its strings were read as they stand: the trailer is never encrypted.
    EXPECT_EQ(doc->security.o[0], 0x44);
    doc::Close(doc);
  }
  EXPECT_EQ(lib.Done(), 0);
  return r;
}

TEST(EncryptDict, RefusalsAndDerivedValues) {
  const std::string cf = " /CF << /StdCF << /CFM /AESV2 /Length 16 >> /RC << /CFM /V2 >> >>";
  const struct {
    std::string encrypt;
    std::string trailer;
    TPDFErrorCode code;
    int32_t keyLength, algorithm;
  } cases[] = {
      // Accepted forms.
      {"<< /Filter /Standard /V 1 /R 2 /P -4" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4" + kO32 + " >>", kId, 0, 16, PDFEncryptionRC4_128},
      {"<< /Filter /Standard /V 2 /R 3 /Length 56 /P -4" + kO32 + " >>", kId, 0, 7, PDFEncryptionNone},
      {"<< /Filter /Standard /V 2 /R 3 /P -4" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      // A V 4 file without a top-level Length still opens.
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + cf + " /StmF /StdCF /StrF /RC >>", kId, 0, 16,
       PDFEncryptionAES_128},
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + cf + " /StmF /RC /StrF /RC >>", kId, 0, 16,
       PDFEncryptionRC4_128},
      {"<< /Filter /Standard /V 5 /R 5 /Length 256 /P -4" + kR5Entries + " >>", kId, 0, 32,
       PDFEncryptionAES_256},
      // Not the standard handler, or not a revision we read.
      {"<< /Filter /Other /V 1 /R 2 /P -4" + kO32 + " >>", kId, err::kUnsupportedEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 6 /P -4" + kR5Entries + " >>", kId, err::kUnsupportedEncrypt, 0, 0},
      {"<< /Filter /Standard /V 6 /R 5 /P -4" + kR5Entries + " >>", kId, err::kUnsupportedEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 1 /P -4" + kO32 + " >>", kId, err::kUnsupportedEncrypt, 0, 0},
      {"<< /Filter /Standard /V 4 /R 4 /SubFilter /X /P -4" + kO32 + " >>", kId, err::kUnsupportedEncrypt, 0,
       0},
      // Malformed.
      {"42", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /V 1 /R 2 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /R 2 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 /Length /X /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      // Key lengths out of range or not whole bytes.
      {"<< /Filter /Standard /V 2 /R 3 /Length 32 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 2 /R 3 /Length 136 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 3 /R 3 /Length 44 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 2 /R 3 /Length -8 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      // V and R that do not belong together.
      {"<< /Filter /Standard /V 4 /R 3 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 2 /R 4 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 4 /P -4" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 4 /R 5 /P -4" + kR5Entries + " >>", kId, err::kInvalidEncrypt, 0, 0},
      // Short or missing password entries.
      {"<< /Filter /Standard /V 1 /R 2 /P -4 /O " + HexOf(31) + " /U " + HexOf(32) + " >>", kId,
       err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 /P -4 /O " + HexOf(32) + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 5 /P -4 /O " + HexOf(32) + " /U " + HexOf(48) + " /OE " + HexOf(32) +
           " /UE " + HexOf(32) + " /Perms " + HexOf(16) + " >>",
       kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 5 /P -4 /O " + HexOf(48) + " /U " + HexOf(48) + " /OE " + HexOf(31) +
           " /UE " + HexOf(32) + " /Perms " + HexOf(16) + " >>",
       kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 5 /P -4 /O " + HexOf(48) + " /U " + HexOf(48) + " /OE " + HexOf(32) +
           " /Perms " + HexOf(16) + " >>",
       kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 5 /R 5 /P -4 /O " + HexOf(48) + " /U " + HexOf(48) + " /OE " + HexOf(32) +
           " /UE " + HexOf(32) + " /Perms " + HexOf(15) + " >>",
       kId, err::kInvalidEncrypt, 0, 0},
      // Crypt filters.
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + " /CF << /StdCF << /CFM /Foo >> >> >>", kId,
       err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + " /CF << /StdCF 7 >> >>", kId, err::kInvalidEncrypt, 0,
       0},
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + " /CF 7 >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + cf + " /StmF (StdCF) >>", kId, err::kInvalidEncrypt, 0,
       0},
      // P written unsigned is taken modulo 2^32; beyond 32 bits, or with a
      // fraction, it is no permission field.
      {"<< /Filter /Standard /V 1 /R 2 /P 4294967292" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P 2147483648" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P -2147483648" + kO32 + " >>", kId, 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P 4294967296" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 /P -2147483649" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 /P 4294967292.5" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      {"<< /Filter /Standard /V 1 /R 2 /P 99999999999999999999" + kO32 + " >>", kId, err::kInvalidEncrypt, 0,
       0},
      {"<< /Filter /Standard /V 1 /R 2 /P (x)" + kO32 + " >>", kId, err::kInvalidEncrypt, 0, 0},
      // The identifier: without one, or with one that gives no first
      // string, the key is derived from an empty one.
      {"<< /Filter /Standard /V 1 /R 2 /P -4" + kO32 + " >>", "", 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P -4" + kO32 + " >>", " /ID [1 2]", 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P -4" + kO32 + " >>", " /ID (x)", 0, 5, PDFEncryptionRC4_40},
      {"<< /Filter /Standard /V 1 /R 2 /P -4" + kO32 + " >>", " /ID []", 0, 5, PDFEncryptionRC4_40},
  };
  // A dictionary the trailer holds directly reads as an indirect one.
  for (const bool direct : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.encrypt + c.trailer + (direct ? " (direct)" : ""));
      const Loaded r = LoadEncrypted(FileWith(c.encrypt, c.trailer, direct), direct);
      EXPECT_EQ(r.code, c.code);
      if (c.code != 0) continue;
      EXPECT_EQ(r.keyLength, c.keyLength);
      EXPECT_EQ(r.algorithm, c.algorithm);
      const size_t p = c.encrypt.find("/P ");
      EXPECT_EQ(static_cast<uint32_t>(r.p), std::stoull(c.encrypt.substr(p + 3)) & 0xFFFFFFFF);
    }
  // A V 4 file without crypt filters decrypts nothing.
  const Loaded none = LoadEncrypted(FileWith("<< /Filter /Standard /V 4 /R 4 /P -4" + kO32 + " >>"));
  EXPECT_EQ(none.code, 0u);
  EXPECT_EQ(none.stringMethod, 0u);
  EXPECT_EQ(none.streamMethod, 0u);
}

// qpdf's own revision 6 is refused as unsupported.
TEST(EncryptDict, Revision6IsUnsupported) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R");
  WriteFileBytes(dir.File("in.pdf"), b.bytes());
  RunTool("qpdf --encrypt u o 256 -- " + dir.File("in.pdf") + " " + dir.File("r6.pdf"));
  const Bytes r6 = ReadFileBytes(dir.File("r6.pdf"));
  EXPECT_EQ(LoadEncrypted(std::string(r6.begin(), r6.end())).code, err::kUnsupportedEncrypt);
}

TEST(EncryptDict, PermissionBits) {
  const struct {
    int32_t r;
    int32_t p;
    uint32_t bits;
  } cases[] = {{4, -3904, 0}, {4, -4, 0xFF}, {2, -4, 0x0F}, {3, -44, 0xF5}, {3, -1852, 0x81}};
  for (const auto& c : cases) {
    const int32_t v = c.r == 2 ? 1 : c.r == 3 ? 2 : 4;
    CountingLib lib;
    const std::string bytes = FileWith("<< /Filter /Standard /V " + std::to_string(v) + " /R " +
                                       std::to_string(c.r) + " /P " + std::to_string(c.p) + kO32 + " >>");
    TPDFDoc* doc = doc::LoadFromBuffer(lib, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(security::GetPermission(doc), c.bits) << c.r << " " << c.p;
    doc::Close(doc);
    EXPECT_EQ(lib.Done(), 0);
  }
}

// Data from a file reaches the AES layer with any length and any last
// byte: every case stays inside the buffer (the buffers are exact-sized
// for the sanitizer) and a well-formed one round-trips.
TEST(EncryptDict, AesDataOfAnyShapeStaysInBounds) {
  CountingLib lib;
  for (int32_t v : {4, 5}) {
    TPDFSecurity sec{};
    sec.v = v;
    sec.r = v;
    sec.keyLength = v == 5 ? 32 : 16;
    for (int i = 0; i < 32; ++i) sec.key[i] = static_cast<uint8_t>(i * 11);
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 64, 100}) {
      for (int last : {-1, 0, 1, 16, 17, 255}) {
        std::vector<uint8_t> data(n, 0x5A);
        if (last >= 0 && n >= 32) {
          // Make the decrypted last byte equal `last`: encrypt a block whose
          // final byte is it.
          std::vector<uint8_t> plain((n - 16) & ~size_t(15), 0x33);
          plain.back() = static_cast<uint8_t>(last);
          std::vector<uint8_t> buf(security::AESEncryptedSize(plain.size()));
          std::copy(plain.begin(), plain.end(), buf.begin() + 16);
          security::PDFSecurityAESEncrypt(lib, &sec, 7, buf.data(), plain.size());
          // Keep the IV and the cipher blocks of `plain`, not the pad block.
          std::copy(buf.begin(), buf.begin() + 16 + plain.size(), data.begin());
        }
        const size_t plainLength = security::PDFSecurityAESDecrypt(lib, &sec, 7, data.data(), data.size());
        EXPECT_LE(plainLength, n < 32 ? 0 : n - 16) << n << " " << last;
        if (n < 32) continue;
        const size_t blocks = (n - 16) & ~size_t(15);
        const bool goodPad = last >= 1 && last <= 16;
        if (last >= 0) {
          EXPECT_EQ(plainLength, goodPad ? blocks - last : blocks) << n << " " << last;
        }
      }
    }
    // A 16-byte string becomes IV, 16 bytes and a block of 16s; and back.
    std::vector<uint8_t> buf(security::AESEncryptedSize(16));
    EXPECT_EQ(buf.size(), 48u);
    for (int i = 0; i < 16; ++i) buf[16 + i] = static_cast<uint8_t>('a' + i);
    security::PDFSecurityAESEncrypt(lib, &sec, (uint64_t(3) << 32) | 12, buf.data(), 16);
    ASSERT_EQ(security::PDFSecurityAESDecrypt(lib, &sec, (uint64_t(3) << 32) | 12, buf.data(), buf.size()),
              16u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 16), "abcdefghijklmnop");
  }
  EXPECT_EQ(lib.Done(), 0);
}

// A revision 4 file whose streams name crypt filters: Identity and a
// filter with CFM None leave the data as it is (Identity also before a
// Flate step), the default filter decrypts; qpdf reads the file the same
// way.
TEST(EncryptDict, CryptFiltersOfAStreamChooseItsMethod) {
  ORVO_REQUIRE_TOOL("qpdf");
  CountingLib lib;
  TPDFDoc* scratch = doc::Create(lib);
  const std::string id = "0123456789abcdef";
  TPDFSecurity sec{};
  sec.v = sec.r = 4;
  sec.keyLength = 16;
  sec.p = -4;
  sec.encryptMetadata = 1;
  sec.id = cos::StringNew(scratch, false, id.data(), static_cast<uint32_t>(id.size()));
  security::PDFSecurityCalcKeys(lib, &sec, reinterpret_cast<const uint8_t*>("o"), 1,
                                reinterpret_cast<const uint8_t*>("u"), 1);
  auto aes = [&](const std::string& plain, uint32_t number) {
    std::string buf(security::AESEncryptedSize(plain.size()), '\0');
    std::copy(plain.begin(), plain.end(), buf.begin() + 16);
    security::PDFSecurityAESEncrypt(lib, &sec, number, reinterpret_cast<uint8_t*>(buf.data()), plain.size());
    return buf;
  };
  std::string flated(256, '\0');
  uLongf flatedSize = flated.size();
  const std::string identityData = "identity data, flated";
  compress(reinterpret_cast<Bytef*>(flated.data()), &flatedSize,
           reinterpret_cast<const Bytef*>(identityData.data()), identityData.size());
  flated.resize(flatedSize);

  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  b.Set(3, "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <" + ToHex(sec.o, 32) + "> /U <" +
               ToHex(sec.u, 32) +
               "> /CF << /StdCF << /CFM /AESV2 /Length 16 >> /Plain << /CFM /None >> >> /StmF /StdCF /StrF "
               "/StdCF >>");
  b.SetStream(4, " /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null]", flated);
  b.SetStream(5, " /Filter /Crypt /DecodeParms << /Name /Plain >>", "named none");
  b.SetStream(6, "", aes("default filter", 6));
  const std::string secret = aes("a secret string", 7);
  b.Set(7, "<" + ToHex(Bytes(secret.begin(), secret.end())) + ">");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R /Encrypt 3 0 R /ID [<" +
                                                ToHex(Bytes(id.begin(), id.end())) + "> <" +
                                                ToHex(Bytes(id.begin(), id.end())) + ">]");
  security::ReleaseSecurity(scratch, &sec);
  doc::Close(scratch);

  TempDir dir;
  const std::string path = dir.File("filters.pdf");
  WriteFileBytes(path, b.bytes());
  const struct {
    uint32_t number;
    std::string expected;
  } objects[] = {{4, identityData}, {5, "named none"}, {6, "default filter"}};
  // qpdf reads no data at all from a stream whose filter has CFM None, so
  // that one is checked on our side only.
  for (const auto& o : objects) {
    if (o.number == 5) continue;
    EXPECT_EQ(RunTool("qpdf --password=u --show-object=" + std::to_string(o.number) +
                      " --filtered-stream-data " + path),
              o.expected);
  }
  EXPECT_NE(RunTool("qpdf --password=u --show-object=7 " + path).find("(a secret string)"),
            std::string::npos);

  TPDFDoc* doc = doc::LoadFromFile(lib, path.c_str());
  ASSERT_EQ(security::CheckPassword(doc, "u"), 1);
  for (const auto& o : objects) {
    TCosObj* stream = doc::GetFromDoc(doc, o.number);
    TULStream* data = stream->stm.data;
    core::StreamPtr decoded;
    if (stream->stm.filtered) {
      decoded.reset(cos::StreamDecode(lib, stream));
      data = decoded.get();
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data->buffer), data->size), o.expected) << o.number;
  }
  TCosObj* str = doc::GetFromDoc(doc, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(str->str.bytes), str->str.length), "a secret string");
  doc::Close(doc);
  EXPECT_EQ(lib.Done(), 0);
}

// Opening an encrypted file, checking its password and reading every
// object, and setting up a save with encrypted copies: each fails cleanly
// at every allocation.
TEST(EncryptDict, AllocationFailuresLeakNothing) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  PdfBuilder b;
  b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Set(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.Set(3, "<< /Title (A title) /Producer (hand) >>");
  b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>");
  b.SetStream(5, "", "0 0 m 50 50 l S");
  b.EndRevision(PdfBuilder::Xref::kClassic, "/Root 1 0 R /Info 3 0 R");
  WriteFileBytes(dir.File("in.pdf"), b.bytes());
  for (const char* args : {"128 --use-aes=y", "256 --force-R5"}) {
    RunTool(std::string("qpdf --object-streams=generate ") + dir.File("in.pdf") + " --encrypt u o " + args +
            " -- " + dir.File("out.pdf"));
    const Bytes file = ReadFileBytes(dir.File("out.pdf"));
    SweepAllocationFailures([&](TPDFLib* lib) {
      TPDFDoc* doc = doc::LoadFromBuffer(lib, file.data(), static_cast<uint32_t>(file.size()));
      try {
        EXPECT_EQ(security::CheckPassword(doc, "u"), 1);
        for (uint32_t n = 1; n < doc->entryCount; ++n) doc::GetFromDoc(doc, n);
      } catch (...) {
        doc::Close(doc);
        throw;
      }
      doc::Close(doc);
    });
  }
  SweepAllocationFailures([&](TPDFLib* lib) {
    TPDFDoc* doc = doc::Create(lib);
    TPDFSecurity sec{};
    sec.id = doc::NullOf(doc);
    sec.cryptFilterDict = doc::NullOf(doc);
    try {
      security::SetSecurity(doc, 0, PDFCryptoAES_128, "u", "o");
      doc::SecurityVersion version{};
      ASSERT_EQ(doc::kSecurityOps.prepareSave(doc, &sec, &version), &sec);
      doc::kSecurityOps.createEncryptDict(doc, &sec);
      cos::CosPtr copy(doc::kSecurityOps.encryptCopy(doc, &sec, doc->info, 3));
    } catch (...) {
      doc::kSecurityOps.releaseSave(doc, &sec);
      doc::Close(doc);
      throw;
    }
    doc::kSecurityOps.releaseSave(doc, &sec);
    doc::Close(doc);
  });
}

}  // namespace
}  // namespace orvo::test

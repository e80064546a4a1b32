// Encrypted files in shapes that other producers write and no installed
// tool does, made by fuzz/encrypted_shapes.py (which the encrypted seed
// corpus uses too). A script that fails fails the calling test.
#pragma once

#include <string>

namespace orvo::test {

// Rewrites `in`, a file with a classic cross-reference table whose trailer
// names its Encrypt dictionary, into `out`, whose trailer holds that
// dictionary itself; the object that held it becomes a free entry.
void MoveEncryptIntoTrailer(const std::string& in, const std::string& out);

// `in` with the ID of its last trailer blanked out. Only a file whose key
// does not depend on the identifier (revision 5) still opens so.
void StripId(const std::string& in, const std::string& out);

// A three-page file encrypted with RC4 whose trailer has no ID, so that
// its key is derived with an empty first identifier. Revision 2 is RC4
// 40-bit, 3 RC4 128-bit, 4 RC4 128-bit through a crypt filter with a
// metadata stream left plain. Page 1 shows `text`, the Info dictionary
// holds `title`. With `directEncrypt` the trailer holds the Encrypt
// dictionary itself.
void WriteRc4FileWithoutId(const std::string& path, int revision, const std::string& user,
                           const std::string& owner, const std::string& title, const std::string& text,
                           bool directEncrypt);

}  // namespace orvo::test

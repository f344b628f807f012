#pragma once
// Stored form of user passwords: a salted PBKDF2-HMAC-SHA256 hash in one
// self-describing text, "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and
// hash in Base64), so that a value written by older versions of the program
// (the text cipher) can be told apart and replaced.
#include <QString>

namespace qorv {

// Iterations of new hashes: high enough that guessing from a copied
// database is slow, low enough for a login on a pharmacy workstation.
inline constexpr int kPasswordHashIterations = 600000;

// A new stored value for `password` with a fresh random salt. Empty only
// when the system's random source fails.
QString hashPassword(const QString& password, int iterations = kPasswordHashIterations);

// Whether `stored` has the hash form (it parses, whatever the password).
bool isPasswordHash(const QString& stored);

// Whether `password` matches a stored hash; false for any other stored text.
// The comparison takes the same time wherever the values differ.
bool verifyPasswordHash(const QString& password, const QString& stored);

// Whether `password` matches a stored value of either kind: a hash, or the
// enciphered form of older versions (deciphered with the program's key; a
// value that does not decipher never matches).
bool passwordMatches(const QString& password, const QString& stored);

} // namespace qorv

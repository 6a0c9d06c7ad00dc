#pragma once

#include <QString>
#include <string>

// Overwrites a secret (a password) before its memory is given back, so that it does not
// linger in freed memory; the writes through a volatile pointer are not optimized away.
// Copies made on the way (a string that grew, a shared QString) are beyond its reach.
inline void wipe_secret(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) {
        bytes[i] = '\0';
    }
    secret.clear();
}

inline void wipe_secret(QString& secret) {
    volatile char16_t* units = reinterpret_cast<char16_t*>(secret.data());
    for (qsizetype i = 0; i < secret.size(); ++i) {
        units[i] = u'\0';
    }
    secret.clear();
}

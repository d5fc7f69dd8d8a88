// The seed of the generators behind connection ids and perturbation draws: one draw of a random
// device built afresh for each call.
//
// The device is built with the token "getentropy" where the standard library offers it (the
// kernel's pool, one system call, about 1 us) and with "default" otherwise. On x86-64 processors
// that have it, libstdc++'s "default" is the rdseed instruction: about 22 us a call, and it has
// been seen to repeat its previous value (once in a thousand draws in one measurement), so that
// two consecutive connection ids collided. Where a colliding id cuts the connection already
// present, that lost an object's default handler about once in 700 objects; the connection table
// draws again on a collision, but the ids are meant to differ in the first place, and building
// one data set makes dozens of them.
#pragma once

#include <random>
#include <stdexcept>
#include <string>

namespace tavrel::core::entities::detail {

inline constexpr const char* preferred_random_device_token = "getentropy";
inline constexpr const char* fallback_random_device_token = "default";

// The preferred token when this standard library builds a device with it (it throws
// std::runtime_error for a token it does not know, or a source it cannot open), else the fallback.
inline const char* accepted_random_device_token(const char* preferred, const char* fallback) {
    try {
        std::random_device probe(preferred);
        return preferred;
    } catch (const std::runtime_error&) {
        return fallback;
    }
}

// The token of every fresh device, decided on first use, once per process. Tests and benchmarks
// name another one here to reach the other path; nothing else writes it.
inline std::string& random_device_token() {
    static std::string token =
        accepted_random_device_token(preferred_random_device_token, fallback_random_device_token);
    return token;
}

inline std::random_device::result_type fresh_random_seed() {
    std::random_device device(random_device_token());
    return device();
}

}  // namespace tavrel::core::entities::detail

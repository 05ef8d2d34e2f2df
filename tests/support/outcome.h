#pragma once
// What a call that may fail ended with, as one comparable text.

#include <string>

#include "common/errors.h"

namespace ost::test {

// The error's message, or "no error".
template <typename F>
std::string ErrorOf(F f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// What `f` gave, or "!" and the error's message: one text to compare in a table of cases.
template <typename F>
std::string Outcome(F f) {
    try {
        return f();
    } catch (const Error& e) {
        return std::string("!") + e.what();
    }
}

}  // namespace ost::test

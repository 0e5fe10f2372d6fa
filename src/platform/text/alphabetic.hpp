// The Unicode Alphabetic property.
#pragma once

namespace platform::text {

// True for scalar values with the Alphabetic property (letters, letter
// numbers and the other alphabetic marks ICU lists), false for the rest and
// for values that are not scalars.
bool is_alphabetic(char32_t c);

}  // namespace platform::text

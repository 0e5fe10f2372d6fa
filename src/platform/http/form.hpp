// application/x-www-form-urlencoded, as the WHATWG URL Standard serialises it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other
// byte becomes "%" and two upper-case hexadecimal digits.
std::string form_escape(std::string_view text);

// "k1=v1&k2=v2" with both sides escaped, in the given order.
std::string form_encode(const FormFields& fields);

// `url` followed by "?" (or "&" when it already has a query) and the encoded
// fields; `url` unchanged when there are none.
std::string with_query(std::string url, const FormFields& fields);

}  // namespace platform::http

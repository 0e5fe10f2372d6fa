// Percent-encoding and decoding with the URL Standard's encode sets.
#pragma once

#include <string>
#include <string_view>

namespace platform::url {

// The encode sets, each a superset of the one before it (except that the
// special-query set only adds an apostrophe to the query set).
enum class EncodeSet {
  c0_control,     // C0 controls and everything above U+007E
  fragment,       // + space " < > `
  query,          // c0_control + space " # < >
  special_query,  // query + '
  path,           // query + ? ` { }
  userinfo,       // path + / : ; = @ [ \ ] ^ |
  component,      // userinfo + $ % & + ,
  form,           // component + ! ' ( ) ~
  // Everything but ASCII letters, digits and - . _ ~: a value that must stay
  // one path segment, whatever it holds.
  unreserved,
};

// True when the byte must be percent-encoded in `set`. Every byte of a
// multi-byte UTF-8 sequence is above U+007E and so always encoded.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `s` to `out`, each byte of the set as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view s, EncodeSet set);
std::string percent_encode(std::string_view s, EncodeSet set);

// Replaces every "%XX" with two hex digits by its byte; a "%" that is not
// followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

}  // namespace platform::url

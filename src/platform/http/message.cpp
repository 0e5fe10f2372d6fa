/*
 * Builds GET and POST requests, and reads the kind out of an error's RequestError detail.
 */
#include "platform/http/message.hpp"

namespace platform::http {

Request Request::get(std::string url) {
  // The method stays at its default, "GET".
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post(std::string url, Body body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

std::optional<ErrorKind> error_kind(const Error& e) {
  if (const auto* d = e.find_detail<RequestError>()) return d->kind;
  return std::nullopt;
}

}  // namespace platform::http

/*
 * Builds errors as chains of constant nodes, each holding a message, an optional cause and an
 * optional detail.
 */
#include "platform/error/error.hpp"

namespace platform {

// Delegates so that even a default error has a node, which the accessors dereference unchecked.
Error::Error() : Error(std::string()) {}

Error::Error(std::string message) : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, {}})) {}

Error::Error(std::string message, Error cause)
    : node_(
          std::make_shared<const Node>(Node{std::move(message), std::make_shared<const Error>(std::move(cause)), {}})) {
}

const std::string& Error::message() const { return node_->message; }

// Null at the innermost error; otherwise the pointer is borrowed from this error's node.
const Error* Error::cause() const { return node_->cause.get(); }

Error Error::context(std::string outer) const { return Error(std::move(outer), *this); }

// Makes a new node with the same message and cause; this error keeps its own detail.
Error Error::with_detail(std::any detail) const {
  return Error(std::make_shared<const Node>(Node{node_->message, node_->cause, std::move(detail)}));
}

std::string error_string(const Error& e) {
  std::string out = e.message();
  // Outermost first: "c" wrapped in "b", then in "a", reads "a: b: c".
  for (const Error* c = e.cause(); c; c = c->cause()) {
    out += ": ";
    out += c->message();
  }
  return out;
}

}  // namespace platform

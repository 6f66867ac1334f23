#pragma once
#include <stdexcept>
#include <string>

namespace corvan {

// An error of the web layer that carries its own HTTP status code; a failing
// action that throws it is answered with that code instead of 500.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// The request body cannot be read as the action's request object.
class BodyBindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan

#pragma once
// A failure of an inventory operation, worded for the terminal's operator.

#include <stdexcept>

namespace corvan {

class ErroreInventario : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvan

#pragma once
#include <exception>
#include <string>

namespace corvan {

// The readable C++ type name of an error ("corvan::BindError"), as the console
// error line and the web layer's error replies show it.
std::string ErrorTypeName(const std::exception& e);

// The text of an error: what() for most, displayText() for POCO errors, whose
// what() gives only their class description.
std::string ErrorMessage(const std::exception& e);

// The type name of the exception being handled inside a catch (...) block, or
// "unknown" when it is not available.
std::string CurrentErrorTypeName();

}  // namespace corvan

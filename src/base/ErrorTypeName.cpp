/*
 * Gives the type name and text of an exception; both name functions share one demangler, which
 * returns the mangled name when demangling fails.
 */
#include "base/ErrorTypeName.h"

#include <cxxabi.h>

#include <Poco/Exception.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace corvan {
namespace {

std::string Demangle(const char* mangled) {
  int status = 0;
  // The demangler returns a malloc'ed buffer, so std::free must release it, not delete.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  return (status == 0 && name) ? std::string(name.get()) : std::string(mangled);
}

}  // namespace

// typeid on a polymorphic reference yields the thrown object's own type.
std::string ErrorTypeName(const std::exception& e) { return Demangle(typeid(e).name()); }

std::string ErrorMessage(const std::exception& e) {
  if (auto* poco = dynamic_cast<const Poco::Exception*>(&e)) return poco->displayText();
  return e.what();
}

std::string CurrentErrorTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? Demangle(type->name()) : std::string("unknown");
}

}  // namespace corvan

#pragma once
// Internal to the db layer (no other layer includes this header): the entry
// points of fbclient and the translation of its exceptions into DbError.
//
// Status objects: fbclient reports failures through an IStatus that a caller
// provides. This layer keeps one ThrowStatusWrapper per thread, so objects of a
// request never share a status with another request's thread.

#include <firebird/Interface.h>

#include <utility>

namespace corvan::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
// The provider that routes attachments (remote server or embedded engine);
// kept for the life of the process.
Firebird::IProvider* Dispatcher();

// The calling thread's status wrapper; its methods throw Firebird::FbException.
Firebird::ThrowStatusWrapper* Status();

// Throws the DbError that carries `e`'s message text and codes.
[[noreturn]] void Rethrow(const Firebird::FbException& e);

// How many failures on the calling thread so far were connection errors or
// cancelled operations (counted by Rethrow). An attachment compares the count
// at its start and end to know whether it may be kept for another request.
unsigned long AttachmentFaultsOnThisThread() noexcept;

// Runs `f`, turning a Firebird::FbException into DbError.
template <class F>
decltype(auto) Call(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const Firebird::FbException& e) {
    Rethrow(e);
  }
}

}  // namespace corvan::fb

#pragma once
// What the engine knew of one request of the terminals when it answered it,
// handed to the observer as values so that the observer reads neither the
// request body nor the reply again: the action the route table matched, the
// reply's Status as a label value, the user code the body names and, for a
// failed reply, its message.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/engine/WebExchange.h"

namespace corvan {

struct Action;
class JsonBody;

struct RequestReport {
  const Action* azione = nullptr;  // null: no route matched
  std::string status = "none";     // EtichettaStatus of the reply's Status; "none" without one
  std::int32_t utente = 0;         // "UtenteId", else "UserId" of the body; 0 when none
  std::string messaggio;           // the reply's Messaggio or error message; empty: its reason
};

// A reply's Status as a label value: a short numeric code ("1", "-1", ...) as
// it stands, "other" for any other text.
std::string EtichettaStatus(std::string_view status);

// The user code a request body names: its integer "UtenteId" that fits 32
// bits, else its "UserId" as the login check reads it; 0 when neither (and for
// a body over 64 KiB, which the caller does not ask about).
std::int32_t UtenteDelCorpo(const JsonBody& body);

// Status and message of a reply that no action rendered (a kept reply sent
// again, a refusal of the Idempotency-Key check or of the listener), read from
// its body: the one place a reply is read after it was made.
void DallaRisposta(const WebReply& reply, RequestReport& resoconto);

}  // namespace corvan

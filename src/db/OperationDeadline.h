#pragma once
// The deadline of one request's database work: "DurataMassimaOperazione" of
// the service settings (seconds). The engine opens one around each request's
// action, on the request's thread; this layer finds it there and puts every
// attachment the thread uses under it while the thread holds it (Database,
// and the pool's ping of a kept one).
//
// When the time runs out first, a watch thread of the process asks the server
// to cancel what each of those attachments runs (fb_cancel_raise), which a
// server that answers does at once: the statement fails, the work is rolled
// back. A moment later (kAttesaAbbandono), if the request still holds any of
// them, they are closed on the client side (fb_cancel_abort): that also frees
// a thread waiting on a server that does not answer at all, and the server
// rolls their work back when it sees the connection gone. From the time on,
// on that thread: a failed database call throws the deadline's DbError
// (message kAnnullata, code isc_cancelled), no attach and no transaction
// begins, no commit begins (Conferma), and no attachment is kept for another
// request.
//
// Commits: a commit that began before the time is never cancelled (the server
// may be writing it). If it still runs a moment after the time, its attachment
// is closed all the same; its failure then reads kIncerta, since the server
// may still commit what it had received: the answer says the outcome is not
// known instead of claiming that nothing was kept. One that ends well is kept
// work, and the request answers as usual.
//
// Waiting for the operator at the console does not count (Pausa).
//
// Lifetime: a OperationDeadline lives on the stack of the thread it serves,
// inside any other of that thread (innermost wins). Its static members act on
// the calling thread's innermost one and do nothing without one. Thread-safe.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Firebird {
class IAttachment;
}

namespace corvan {

class ServiceSettings;

class OperationDeadline {
 public:
  static constexpr long long kPredefinitaSecondi = 30;
  // From the time to the closing of the attachments still held.
  static constexpr std::chrono::milliseconds kAttesaAbbandono{500};
  // The failures' messages; "%d" stands for the seconds.
  static constexpr const char* kAnnullata =
      "Operazione annullata: il database non ha risposto entro %d secondi";
  static constexpr const char* kIncerta =
      "Esito incerto: il database non ha risposto entro %d secondi mentre registrava l'operazione; verificare se è "
      "stata registrata prima di ripeterla";

  // "DurataMassimaOperazione" (1..3600, 30 when missing or out of range),
  // never less than one second above "AttesaBlocchi" and "AttesaConnessione",
  // so that a lock or connect time-out answers with its own message first.
  static std::chrono::seconds DurataDa(const ServiceSettings& settings);

  explicit OperationDeadline(std::chrono::milliseconds durata);
  ~OperationDeadline();
  OperationDeadline(const OperationDeadline&) = delete;
  OperationDeadline& operator=(const OperationDeadline&) = delete;

  // On the calling thread's deadline; all of them do nothing without one.
  // Puts `attachment` under it until Lascia with the token returned (0: there
  // is none open). The attachment must stay alive until then.
  static std::uint64_t Sorveglia(Firebird::IAttachment* attachment) noexcept;
  static void Lascia(std::uint64_t token, Firebird::IAttachment* attachment) noexcept;
  // Throws the deadline's DbError when its time has run out.
  static void Verifica();
  static bool Scaduta() noexcept;
  // The time left; nullopt without a deadline. Zero once passed.
  static std::optional<std::chrono::milliseconds> Rimanente() noexcept;
  // The message a failed database call of the calling thread carries instead
  // of Firebird's, once the time has run out; nullopt before, or without one.
  static std::optional<std::string> TestoDelFallimento() noexcept;

  // Held around a commit: throws the deadline's DbError (nothing committed)
  // when the time has run out, otherwise marks the commit as begun.
  class Conferma {
   public:
    Conferma();
    ~Conferma();
    Conferma(const Conferma&) = delete;
    Conferma& operator=(const Conferma&) = delete;

   private:
    OperationDeadline* scadenza_;
  };

  // Held while the thread waits for the operator: the clock stops, and the
  // deadline moves by the time waited. Once passed, it changes nothing.
  class Pausa {
   public:
    Pausa();
    ~Pausa();
    Pausa(const Pausa&) = delete;
    Pausa& operator=(const Pausa&) = delete;

   private:
    OperationDeadline* scadenza_;
    std::chrono::steady_clock::time_point inizio_;
  };

  // Internal to the watch (guarded by its lock).
  struct Stato;

 private:
  std::unique_ptr<Stato> stato_;
  OperationDeadline* precedente_;
};

}  // namespace corvan

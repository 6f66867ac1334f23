#pragma once
// One attachment to a Firebird database: a connection string, connection
// parameters given as "name=value" lines, and the SQL dialect (3). Attach() opens
// an existing database, Create() makes a new one and leaves it attached. The
// attachment always uses the UTF8 connection character set: text goes in and
// comes out as UTF-8.
//
// Ownership and lifetime: the Database owns the attachment and detaches it when
// destroyed. Transactions and statements made on it keep a reference to this
// object: the Database must outlive them and must not be moved while any of them
// exists (move it only before or after). Moving transfers the attachment.
//
// Kept attachments: once the process has switched the AttachmentPool on (the
// service does) and unless "RiusoConnessioni" is 0, Attach takes the
// attachment from the pool (an idle one of the same connection string and
// credentials that answers a ping, or a new one) and Detach gives it back
// there instead of detaching. It is not kept when this object met a
// connection error or a cancelled operation, when a rollback failed, or when
// the pool is being emptied by a stop, or when the request's deadline
// (OperationDeadline) has passed: it is then detached for good. Create
// never uses the pool, nor does an object told not to (UsePool(false)).
//
// Prepared statements: the attachment comes with its StatementCache (the
// pool's, kept with a kept attachment; else one of this object), where
// Statement finds the statements prepared on it before and gives its own back;
// they are freed before the attachment is detached.
//
// One retry: when the first transaction on an attachment the pool kept from
// an earlier request fails with a connection error, nothing of this request
// has run on it yet, so it is dropped and the transaction starts on a fresh
// attachment, once.
//
// Not thread-safe: one request's thread uses it at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace corvan {

class AttachmentPool;
class DbError;
class ServiceSettings;
class StatementCache;

class Database {
 public:
  Database();
  explicit Database(std::string connectionString);
  ~Database();

  Database(Database&& other) noexcept;
  // Detaches this database first (failures ignored), then takes over `other`'s.
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // A file path, "server:path" or "server:alias". A network form
  // "\\server\path" is attached through TCP as "server:path" (there are no
  // named pipes here).
  void SetConnectionString(std::string connectionString) { connectionString_ = std::move(connectionString); }
  const std::string& ConnectionString() const { return connectionString_; }

  // Connection parameters, one "name=value" a line; the names understood are
  // "user_name", "password" and "sql_role_name" (letter case ignored). Lines are
  // checked when attaching. The password is never written into an error text.
  void SetParams(std::vector<std::string> lines) { params_ = std::move(lines); }
  const std::vector<std::string>& Params() const { return params_; }
  // Replaces the parameters by the two lines "user_name=<user>" and
  // "password=<password>".
  void SetCredentials(std::string_view user, std::string_view password);
  // The value of the first line named `name`, or empty.
  std::string Param(std::string_view name) const;

  int SqlDialect() const { return dialect_; }
  void SetSqlDialect(int dialect) { dialect_ = dialect; }

  // Attaches with the parameters and a connect time-out ("AttesaConnessione"
  // of the service settings, seconds, 10 when missing; never beyond the time
  // left to the request's deadline). Throws DbError (Firebird's text) on
  // failure, or when already attached; the deadline's once it has passed.
  void Attach();
  // "AttesaConnessione" of `settings`: 1..3600 seconds, 10 when missing or out of range.
  static int AttesaConnessioneDa(const ServiceSettings& settings);
  // Creates the database at the connection string with the user and password of
  // the parameters, the SQL dialect and the given page size, and keeps it
  // attached. Throws DbError on failure.
  void Create(int pageSize = 4096);
  // Detaches; a no-op when not attached. Throws DbError when Firebird refuses
  // (for instance while transactions are still active); the database then stays
  // attached.
  void Detach();
  bool Connected() const { return attachment_ != nullptr; }
  // Whether Attach may take a kept attachment (true by default; the pool must
  // also be switched on). For callers that must see a fresh attach succeed,
  // such as a health probe.
  void UsePool(bool use) { usePool_ = use; }
  // How many times the pool's per-database bound this database's kept
  // attachments may number (AttachmentPool::Take), 1 by default.
  void SetPoolShare(int share) { poolShare_ = share; }
  // True when the attachment came from the pool (and goes back there).
  bool Kept() const { return pool_ != nullptr; }
  // The attachment must not serve another request: Detach ends it for good.
  void MarkBroken() noexcept { broken_ = true; }

  // For Transaction: a transaction started or ended on this attachment.
  void TransactionStarted() noexcept;
  void TransactionEnded() noexcept;
  // For Transaction, when starting the first transaction failed with `error`:
  // true when the attachment was a kept one that met a connection error before
  // anything ran on it, and has been replaced by a fresh one (start again).
  // Throws what attaching the fresh one throws.
  bool RenewAfterConnectionError(const DbError& error);
  // Firebird's text for the last attach or create of this object that failed;
  // empty after one that worked. Never holds the password.
  const std::string& LastConnectionError() const { return lastError_; }
  // "Database not attached", with the reason of the last failed attempt.
  std::string NotAttachedText() const;

  // The connection string Firebird is given for `connectionString`: the
  // network form "\\server\path" becomes "server:path"; anything else is
  // unchanged.
  static std::string ForClient(const std::string& connectionString);

  // Asks Firebird to cancel the statement that each attachment of the process
  // is running (it then fails with "operation was cancelled"); those that
  // requests (under their OperationDeadline) still hold kAttesaChiusura later
  // (a server that does not answer) are closed on the client side, which ends
  // any wait for the server at once. For a bounded stop; safe from any
  // thread; returns within that moment.
  static void CancelOperationsInFlight() noexcept;
  static constexpr std::chrono::milliseconds kAttesaChiusura{500};
  // How many attachments CancelOperationsInFlight() would reach now.
  static std::size_t ActiveAttachments() noexcept;
  // Whether this object's attachment is among them.
  bool InAnnullabili() const noexcept;

  // The fbclient attachment for this layer's transactions and statements;
  // nullptr when not attached. Stays owned by the Database.
  Firebird::IAttachment* Attachment() const { return attachment_; }
  // A number that is new for every attachment made in the process (0 when not
  // attached), so a statement can tell that it was prepared on an earlier one.
  std::uint64_t AttachmentSerial() const { return serial_; }
  // The statements kept with the attachment; nullptr when not attached. For
  // Statement only.
  StatementCache* Statements() const { return statements_.get(); }

 private:
  std::vector<unsigned char> BuildDpb(bool create, int pageSize, int connectTimeout) const;
  // Detach for destruction and move: failures are logged, the interface released.
  void DetachQuietly() noexcept;

  std::string connectionString_;
  std::vector<std::string> params_;
  int dialect_ = 3;
  // Takes from the pool or attaches; sets attachment_, pool_ and reused_.
  void Obtain(bool fresh);
  // Ends the attachment for good whatever its origin; never throws.
  void DropAttachment() noexcept;
  // In and out of the process's set of attachments and the request's
  // deadline; out before any detach.
  void Registra() noexcept;
  void Cancella() noexcept;
  // Closes the attachment on the client side when the request's deadline has
  // passed, so that its detach does not wait for the server.
  void ChiudiSeScaduta() noexcept;

  Firebird::IAttachment* attachment_ = nullptr;
  AttachmentPool* pool_ = nullptr;  // where attachment_ goes back; null when attached here
  bool usePool_ = true;
  int poolShare_ = 1;
  bool reused_ = false;             // the pool had it from an earlier request
  bool anyTransaction_ = false;     // a transaction was started on this attachment
  bool broken_ = false;
  int openTransactions_ = 0;
  unsigned long faultsAtAttach_ = 0;
  std::uint64_t serial_ = 0;
  std::uint64_t sorveglianza_ = 0;  // OperationDeadline's token
  std::unique_ptr<StatementCache> statements_;
  std::string lastError_;
};

}  // namespace corvan

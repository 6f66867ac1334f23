#pragma once
// What ConnettiOCreaDatabase tried, for whoever wants to know: while a
// RegistroTentativi lives, every attachment and creation attempted on the
// thread that made it is appended to its list, in order, with the connection
// string and the outcome. Tests use it to see which ways ApriArchivio took.
//
// One registry per thread at a time (a newer one hides an older one until it
// goes); it must be destroyed on the thread that made it.

#include <string>
#include <vector>

namespace corvan {

struct TentativoConnessione {
  enum class Tipo { Connessione, Creazione };
  Tipo tipo;
  std::string connessione;  // the connection string tried
  bool riuscito;
};

class RegistroTentativi {
 public:
  RegistroTentativi();
  ~RegistroTentativi();
  RegistroTentativi(const RegistroTentativi&) = delete;
  RegistroTentativi& operator=(const RegistroTentativi&) = delete;

  const std::vector<TentativoConnessione>& Tentativi() const { return tentativi_; }
  // The connection strings of the attachments tried (creations left out).
  std::vector<std::string> Connessioni() const;

  // Appends to the registry of the calling thread, if any.
  static void Registra(TentativoConnessione tentativo);

 private:
  std::vector<TentativoConnessione> tentativi_;
  RegistroTentativi* previous_;
};

}  // namespace corvan

// The turns across processes alone: the time to take and give back one turn
// (SharedTurn with kept attachments, as the service takes it) for a key
// taken again and again and for a new key each time, and what a run of
// made-up keys leaves in the turns database (its rows and its file).
//
//   turni_bench CONNECTION PASSWORD FILE [TURNS]
//
// CONNECTION names the turns database through a Firebird server
// ("localhost/3051:/tmp/t/CorvanTermTurni.fdb"), made on first use; FILE is
// the same file as this machine sees it, to measure its size; TURNS (default
// 2000) is the number of each kind. Prints the median and p90 in ms of each
// kind, then the rows left and the file's growth in bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/KeyedLock.h"
#include "db/pool/AttachmentPool.h"
#include "db/Database.h"
#include "db/Statement.h"
#include "db/Transaction.h"
#include "db/turni/SharedTurn.h"

using namespace corvan;

namespace {

struct Esito {
  double mediana = 0, p90 = 0;
  int senza = 0;  // turns not had from the turns database
};

template <class Chiave>
Esito Misura(KeyedLock& blocco, const TurnPlace& luogo, int turni, Chiave chiave) {
  std::vector<double> ms;
  Esito esito;
  for (int i = 0; i < turni; ++i) {
    const auto inizio = std::chrono::steady_clock::now();
    {
      SharedTurn turno = SharedTurn::Take(blocco, chiave(i), luogo, std::chrono::seconds(10));
      if (!turno || turno.ProcessOnly()) ++esito.senza;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio).count());
  }
  std::sort(ms.begin(), ms.end());
  esito.mediana = ms[ms.size() / 2];
  esito.p90 = ms[ms.size() * 9 / 10];
  return esito;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: turni_bench CONNECTION PASSWORD FILE [TURNS]\n");
    return 2;
  }
  const int turni = argc > 4 ? std::stoi(argv[4]) : 2000;
  AttachmentPool::Global().SwitchOn(true);
  TurnPlace luogo;
  luogo.connection = argv[1];
  luogo.params = {"user_name=SYSDBA", std::string("password=") + argv[2]};
  KeyedLock blocco;
  // The database and its table exist before anything is timed.
  Misura(blocco, luogo, 1, [](int) { return std::string("prima"); });
  const auto prima = std::filesystem::file_size(argv[3]);

  const std::string identita = "local|/srv/dati/ARCHIVIO.FDB";
  const Esito stessa = Misura(blocco, luogo, turni, [&](int) { return identita + "|INVENTARIO|1|ART001"; });
  const Esito nuove =
      Misura(blocco, luogo, turni, [&](int i) { return identita + "|INVENTARIO|1|NONESISTE" + std::to_string(i); });
  std::printf("kind       median_ms  p90_ms  without_db\n");
  std::printf("same key   %9.2f %7.2f %11d\n", stessa.mediana, stessa.p90, stessa.senza);
  std::printf("new keys   %9.2f %7.2f %11d\n", nuove.mediana, nuove.p90, nuove.senza);

  Database db(luogo.connection);
  db.SetParams(luogo.params);
  db.UsePool(false);
  db.Attach();
  std::string righe;
  {
    Transaction tr(db, {Tpb::read, Tpb::read_committed, Tpb::rec_version});
    tr.Start();
    Statement st(db, tr, "SELECT COUNT(*) AS N FROM TURNI");
    st.Execute();
    righe = st.AsString("N");
  }
  db.Detach();
  AttachmentPool::Global().DetachAll();
  std::printf("rows left %s, file %ju -> %ju bytes\n", righe.c_str(), static_cast<std::uintmax_t>(prima),
              static_cast<std::uintmax_t>(std::filesystem::file_size(argv[3])));
  return 0;
}

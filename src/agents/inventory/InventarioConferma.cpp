// Confirmation of a counted quantity: the stock adjustment movement, the
// recalculation of the article's progressives and the count's log row, all
// committed together.
//
// Two confirmations of the same article in the same archive and warehouse
// (however each terminal's settings spell the archive, and with or without
// trailing blanks in the code) run one after the other: each takes the
// article's key in the process-wide lock below and, holding it, reads in a
// snapshot begun after the previous one committed. The second one therefore sees the first one's log row and
// adds its count to it, instead of replacing the stock a second time. The
// wait for the key is bounded.

#include <chrono>
#include <cmath>

#include "agents/inventory/ErroreInventario.h"
#include "agents/inventory/InventarioSql.h"
#include "agents/inventory/TAgentInventario.h"
#include "base/KeyedLock.h"
#include "db/turni/SharedTurn.h"
#include "base/ErrorTypeName.h"
#include "utenti/TKVBUser.h"
#include "db/turni/TurnKey.h"
#include "db/DateTime.h"
#include "db/Statement.h"
#include "stock/ConfrontoTolleranza.h"
#include "stock/TRicalcoloProgMag.h"

namespace corvan {
namespace {

// Longest wait for a confirmation of the same article on another terminal.
constexpr std::chrono::seconds kAttesaConferma{20};

KeyedLock& ConfermeInCorso() {
  static KeyedLock blocchi;
  return blocchi;
}

}  // namespace

TInventarioConfermaQuantitaResponse TAgentInventario::ConfermaQuantita(
    const TInventarioConfermaQuantitaRequest& request) {
  return operazione_.Esegui<TInventarioConfermaQuantitaResponse>(
      Apertura(Accesso::Commit), request, [&] { return TurnoConferma(request); },
      [&](TInventarioConfermaQuantitaResponse&) { Conferma(request); });
}

// The key names the archive as the database knows it (so two spellings of one
// archive share it) and the article as the database compares it. The identity
// is read in a transaction of its own: the one transaction of the
// confirmation begins only once the key is held.
SharedTurn TAgentInventario::TurnoConferma(const TInventarioConfermaQuantitaRequest& request) {
  const std::string chiave = TurnKey(operazione_.Db(), {"INVENTARIO", std::to_string(Magazzino()),
                                                            request.Codice, request.Estensione});
  // Across every service process on the database, not only this one.
  SharedTurn guardia =
      SharedTurn::ForDatabase(ConfermeInCorso(), chiave, operazione_.Db(), kAttesaConferma);
  if (!guardia) throw ErroreInventario("Articolo in conferma su un altro terminale: riprovare");
  return guardia;
}

// Movement, progressives and log row stand or fall together: the frame
// commits them at the end, and a failed confirmation leaves nothing (rolled
// back before the key goes), so counting again books the difference once.
void TAgentInventario::Conferma(const TInventarioConfermaQuantitaRequest& request) {
  Controlla(kImpostazioni | kMagazzino);
  RichiediAnagrafica(request.Codice, request.Estensione);

  TRicalcoloProgMag ricalcolo(operazione_.Db(), operazione_.GetTransaction());
  ricalcolo.ImpostaMagazzinoPeriodo(Magazzino(), GetIdApertura(), Date::Today());
  ricalcolo.ImpostaArticolo(request.Codice, request.Estensione);

  // A further count adds to the counts already made; the first one replaces
  // the stored stock.
  double differenza = request.Quantita;
  if (!ArticoloGiaInventariato(request.Codice, request.Estensione)) {
    const double presente = ricalcolo.QuantitaPresente();
    differenza = UgualeConTolleranza(request.Quantita, presente) ? 0 : request.Quantita - presente;
  }

  if (differenza != 0) {
    TInsertMovMagRecord movimento;
    movimento.CodiceArticolo = request.Codice;
    movimento.EstensioneCodiceArt = request.Estensione;
    movimento.Quantita = std::fabs(differenza);
    if (differenza > 0) {
      movimento.Causale = Parametro("CausaleRettificheIncremento");
      movimento.CodiceFornitore = Parametro("FornitoreRettificheIncremento");
    } else {
      movimento.Causale = Parametro("CausaleRettificheDecremento");
      movimento.CodiceCliente = Parametro("ClienteRettificheDecremento");
    }
    movimento.Prezzo = Flag("PrezzoMedioInMovInventario") ? ricalcolo.PrezzoMedio() : 0;
    InserisciMovMag(movimento);
    try {
      ricalcolo.CalcolaAggiorna(false);
    } catch (const std::exception& e) {
      throw ErroreInventario("Fallito ricalcolo progressivi articolo:\r" + ErrorMessage(e));
    }
  }

  TInsertLogInventarioRecord log;
  log.CodiceArticolo = request.Codice;
  log.EstensioneCodice = request.Estensione;
  log.QuantitaPresente = ricalcolo.QuantitaPresente();
  log.QuantitaRilevata = request.Quantita;
  InserisciLogInventario(log);
}

void TAgentInventario::InserisciMovMag(const TInsertMovMagRecord& record) {
  try {
    Statement& s = Sql(FSQLInsertMovMag, inventario_sql::kInsertMovMag);
    s.SetInt32("MAGAZZINO", Magazzino());
    s.SetString("NOMEOPERAZIONE", Parametro("NomeRettificheInventario"));
    s.SetString("CAUSALE", record.Causale);
    s.SetStringOrNull("CODICECLIENTE", record.CodiceCliente);
    s.SetStringOrNull("CODICEFORNITORE", record.CodiceFornitore);
    s.SetString("CODICEARTICOLO", record.CodiceArticolo);
    s.SetStringOrNull("ESTENSIONECODICEART", record.EstensioneCodiceArt);
    s.SetDouble("QUANTITA", record.Quantita);
    if (record.Prezzo > 0)
      s.SetDouble("PREZZO", record.Prezzo);
    else
      s.SetNull("PREZZO");
    s.Execute();
  } catch (const std::exception& e) {
    throw ErroreInventario("Errore interno durante la movimentazione dell'articolo\r" + ErrorMessage(e));
  }
}

void TAgentInventario::InserisciLogInventario(const TInsertLogInventarioRecord& record) {
  try {
    Statement& s = Sql(FSQLInsertLogInventario, inventario_sql::kInsertLogInventario);
    const DateTime adesso = DateTime::Now();
    s.SetString("NOMEINVENTARIO", Parametro("NomeInventario"));
    s.SetDate("DATA", adesso.date);
    s.SetTime("ORA", adesso.time);
    s.SetInt32("OPERATORE", operazione_.UtenteCorrente().CodiceUtente());
    s.SetString("CODICEARTICOLO", record.CodiceArticolo);
    inventario_sql::ImpostaEstensione(s, "ESTENSIONECODICE", record.EstensioneCodice);
    s.SetDouble("QUANTITAPRESENTE", record.QuantitaPresente);
    s.SetDouble("QUANTITARILEVATA", record.QuantitaRilevata);
    s.SetInt32("NR_MAGAZZINO", Magazzino());
    s.Execute();
  } catch (const std::exception& e) {
    throw ErroreInventario("Errore interno durante la storicizzazione della scansione\r" + ErrorMessage(e));
  }
}

}  // namespace corvan

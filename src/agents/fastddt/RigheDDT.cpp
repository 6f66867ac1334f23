/*
 * Places article rows in a delivery note that gathers several orders, and renumbers the note after
 * deletions. PosizionaRigaArticolo finds the order's last row and the note's last row, writes the
 * order's reference rows or opens a gap where needed, then inserts the article and its description
 * rows. CompattaRighe closes gaps in a separate pass. Everything runs in the transaction of the
 * Operazione, and writes go through Scrivendo, so a failure leaves earlier rows pending until the
 * caller rolls back.
 */
#include "agents/fastddt/RigheDDT.h"

#include "agents/fastddt/FastDDTSql.h"

#include <stdexcept>

#include "agents/fastddt/ErroreFastDDT.h"
#include "agents/fastddt/TestiDDT.h"
#include "agents/operazione/Operazione.h"
#include "base/ErrorTypeName.h"
#include "base/Text.h"
#include "db/Statement.h"

namespace corvan {
namespace {

// InserisciRiferimentiOrdine uses this text when the order supplies none; it replaces the words
// NUMERODOC and DATADOC there and in a supplied text alike.
constexpr const char* kRiferimentoDefault = "Rif.to a Ordine Numero NUMERODOC del DATADOC";
constexpr const char* kNotaDescrizioneAggiuntiva = "<DESC. AGG.>";
constexpr std::size_t kCaratteriRigaDescrizione = 50;

class ErroreRigheDDT : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `scrivi`, turning a failure into `prefisso` CR + its text (a clash
// with another terminal stays recognisable as one).
template <class Scrivi>
void Scrivendo(const char* prefisso, Scrivi&& scrivi) {
  try {
    scrivi();
  } catch (const std::exception& e) {
    throw Avvolto(prefisso, e);
  }
}
constexpr const char* kFallitoAggiornamento = "Fallito aggiornamento righe DDT:";
constexpr const char* kFallitoShift = "Fallito shift righe DDT:";

// The search resumes after the inserted text, so a replacement that contains `cerca` is not
// replaced again. `cerca` must not be empty, or the loop would never end.
std::string SostituisciTutti(std::string testo, std::string_view cerca, std::string_view con) {
  std::size_t da = 0;
  while ((da = testo.find(cerca, da)) != std::string::npos) {
    testo.replace(da, cerca.size(), con);
    da += con.size();
  }
  return testo;
}

// Characters (not bytes) of UTF-8 text.
std::size_t Caratteri(std::string_view testo) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "è", two bytes long,
  // counts as one character.
  std::size_t n = 0;
  for (unsigned char c : testo)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::vector<std::string> RigheDescrizioneAggiuntiva(std::string_view note) {
  static constexpr std::string_view kApre = "<DESCRAGG>";
  static constexpr std::string_view kChiude = "</DESCRAGG>";
  const std::string maiuscola = UpperAscii(note);  // same byte positions
  const std::size_t apre = maiuscola.find(kApre);
  const std::size_t chiude = maiuscola.find(kChiude);
  // The last test also keeps the length computed below from wrapping around when the closing tag
  // comes first.
  if (apre == std::string::npos || chiude == std::string::npos || chiude < apre + kApre.size()) return {};
  std::string resto;
  for (char c : note.substr(apre + kApre.size(), chiude - apre - kApre.size()))
    if (c != '\n') resto += c;
  std::vector<std::string> righe;
  while (!resto.empty()) {
    const std::size_t cr = resto.find('\r');
    // The position of the carriage return counted in characters from 1, with 0 for none. "AB\rCD"
    // gives 3, so "AB" becomes a row and "CD" is left for the next pass; a leading carriage return
    // gives 1 and yields an empty row, which keeps blank lines.
    const std::size_t posizione = cr == std::string::npos ? 0 : Caratteri(resto.substr(0, cr)) + 1;
    if (posizione >= 1 && posizione < kCaratteriRigaDescrizione) {
      righe.push_back(resto.substr(0, cr));
      resto.erase(0, cr + 1);
    } else if (Caratteri(resto) > kCaratteriRigaDescrizione) {
      // The cut is made in characters but the erase in bytes, using the size of the piece just
      // cut, so no multi-byte character is split. 120 characters without a carriage return become
      // rows of 50, 50 and 20.
      std::string riga = FirstCharactersUtf8(resto, kCaratteriRigaDescrizione);
      resto.erase(0, riga.size());
      righe.push_back(std::move(riga));
    } else {
      righe.push_back(std::move(resto));
      // A moved-from string has no guaranteed content; clearing it is what ends the loop.
      resto.clear();
    }
  }
  return righe;
}

std::string RiferimentoVsOrdine(std::string_view note) {
  const std::size_t rif = note.find("***Rif");
  if (rif == std::string_view::npos) return {};
  // Skips the three asterisks only, so "***Rif 12" followed by CR LF gives "Rif 12".
  std::string_view testo = note.substr(rif + 3);
  const std::size_t crlf = testo.find("\r\n");
  if (crlf != std::string_view::npos) testo = testo.substr(0, crlf);
  return std::string(testo);
}

RigheDDT::RigheDDT(Operazione& operazione, RiferimentiRigheDDT riferimenti)
    : operazione_(operazione), rif_(std::move(riferimenti)) {}

void RigheDDT::CalcolaUltimeRighe(std::int32_t& UltimaRigaRif, std::int32_t& UltimaRigaDDT) {
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kUltimeRighe);
  st.SetInt32("IDDDT", rif_.IdDDT);
  st.SetInt32("IDORDINE", rif_.IdOrdine);
  st.SetString("CAUSALE", rif_.Causale);
  st.Execute();
  UltimaRigaRif = st.AsInteger("ULTIMA_RIGA_RIF");
  UltimaRigaDDT = st.AsInteger("ULTIMA_RIGA_DDT");
}

void RigheDDT::PosizionaRigaArticolo(std::int32_t IdMovOrd, double Quantita,
                                      const std::string& CodiceArticolo) {
  std::int32_t r = 0, d = 0;
  CalcolaUltimeRighe(r, d);
  // Read before anything is written, because the gap opened below must be sized for the
  // description rows too.
  const std::vector<std::string> descrizione = LeggiDescrizioneAggiuntiva(CodiceArticolo);
  std::int32_t nriga = 0;
  // The order has no row in the note yet, so its block starts at the end. `d` is passed by
  // reference and grows with each reference row: from 5, two reference rows bring it to 7 and the
  // article becomes row 8; with none it becomes row 6.
  if (r == 0) {
    InserisciRiferimentiOrdine(d);
    nriga = d + 1;
  } else if (r < d) {
    Scrivendo(kFallitoAggiornamento, [&] {
      Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kFaiSpazio);
      // One place for the article plus one per description row. With the order ending at row 3,
      // the note at 7 and two description rows, rows 4 to 7 move by 3 to 7 to 10, leaving 4 for
      // the article and 5 and 6 for its description.
      st.SetInt32("N", static_cast<std::int32_t>(descrizione.size()) + 1);
      st.SetInt32("IDDDT", rif_.IdDDT);
      st.SetInt32("NRIGA", r);
      st.Execute();
    });
    nriga = r + 1;
  } else {
    nriga = d + 1;
  }
  InserisciRigaArticolo(IdMovOrd, nriga, Quantita, CodiceArticolo, descrizione);
}

void RigheDDT::InserisciRigaArticolo(std::int32_t IdMovOrd, std::int32_t NRiga, double Quantita,
                                      const std::string& CodiceArticolo, const std::vector<std::string>& Righe) {
  // The check on affected rows sits inside the wrapper, so its error carries the same prefix as a
  // database failure.
  Scrivendo(kFallitoAggiornamento, [&] {
    Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kRigaArticolo);
    st.SetInt32("IDDDT", rif_.IdDDT);
    st.SetInt32("NRIGA", NRiga);
    st.SetString("CODICEARTICOLO", CodiceArticolo);
    st.SetDouble("QUANTITA", Quantita);
    st.SetInt32("IDMOVORD", IdMovOrd);
    st.Execute();
    // A commitment row that no longer leads to its order row would leave the
    // note without the article it was asked for.
    if (st.RowsAffected() == 0) throw ErroreRigheDDT("riga d'ordine dell'impegno non trovata");
  });
  std::int32_t n = NRiga;
  // Description rows take the numbers right after the article, which PosizionaRigaArticolo has
  // already left free.
  for (const std::string& riga : Righe) InserisciRigaDescrittiva(riga, ++n, true);
}

void RigheDDT::InserisciRigaDescrittiva(const std::string& Testo, std::int32_t NRiga, bool Aggiuntiva) {
  Scrivendo(kFallitoAggiornamento, [&] {
    Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kRigaDescrittiva);
    st.SetInt32("IDDDT", rif_.IdDDT);
    st.SetInt32("NRIGA", NRiga);
    st.SetString("DESCRIZIONE", ConAccentoAcuto(Testo));
    // The marker in NOTE tells additional-description rows from reference rows, which get NULL.
    if (Aggiuntiva)
      st.SetString("NOTE", kNotaDescrizioneAggiuntiva);
    else
      st.SetNull("NOTE");
    st.Execute();
  });
}

void RigheDDT::InserisciRiferimentiOrdine(std::int32_t& UltimaRigaDDT) {
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kRiferimentiOrdine);
  st.SetInt32("IDORDINE", rif_.IdOrdine);
  st.Execute();
  // Without the order's data no reference row is written and the count stays as it was, so the
  // article takes the next free number.
  if (st.Eof()) return;
  const Date data = st.AsDate("DATADOCUMENTO");
  const std::string numero = st.AsString("NDOCUMENTO");
  std::string riferimento = st.AsString("RIFINDOCDEST");
  const bool rifVsOrdine = st.AsInteger("ABILITARIFVSORDINE") == 1;
  const std::string note = st.AsString("NOTE");
  st.Close();

  // The parameter suppresses only the order's own reference. The customer's reference below
  // depends on its own setting, so an order can open with zero, one or two rows.
  if (operazione_.Parametro("EscludiRifOrdInDDTFT", FonteParametro::TabX) != "1") {
    if (riferimento.empty()) riferimento = kRiferimentoDefault;
    riferimento = SostituisciTutti(std::move(riferimento), "NUMERODOC", numero);
    riferimento = SostituisciTutti(std::move(riferimento), "DATADOC", data.ToShortText());
    InserisciRigaDescrittiva(riferimento, ++UltimaRigaDDT, false);
  }
  if (rifVsOrdine) {
    const std::string vsOrdine = RiferimentoVsOrdine(note);
    if (!vsOrdine.empty()) InserisciRigaDescrittiva(vsOrdine, ++UltimaRigaDDT, false);
  }
}

std::vector<std::string> RigheDDT::LeggiDescrizioneAggiuntiva(const std::string& Codice) {
  // An empty result, here or below, makes PosizionaRigaArticolo open a gap of one row only.
  if (operazione_.Parametro("AbilitaTagRiportoNoteArt", FonteParametro::TabX) != "1") return {};
  Statement st(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kNoteArticolo);
  st.SetString("CODICE", Codice);
  st.Execute();
  if (st.Eof()) return {};
  return RigheDescrizioneAggiuntiva(st.AsString("NOTE"));
}

// Works from the highest row down, so closing a gap leaves the lower rows still to be visited with
// their numbers. For rows 1, 2, 5, 6 and 9, the gap after 6 moves 9 to 7, then the gap after 2
// moves 5, 6 and 7 to 3, 4 and 5.
void RigheDDT::CompattaRighe(std::int32_t NRigaMassima) {
  Statement sposta(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kChiudiSpazio);
  Statement precedente(operazione_.Db(), operazione_.GetTransaction(), fastddt_sql::kRigaPrecedente);
  std::int32_t v = NRigaMassima;
  while (v > 1) {
    precedente.SetInt32("IDDDT", rif_.IdDDT);
    precedente.SetInt32("NRIGA", v);
    precedente.Execute();
    // With no row before `v` the position counts as 0, so a gap at the very top is closed too: a
    // first row 3 moves by 2 to row 1, and the loop then ends.
    const std::int32_t l = precedente.Eof() ? 0 : precedente.AsInteger("NRIGA");
    precedente.Close();
    if (v - l > 1) {
      Scrivendo(kFallitoShift, [&] {
        sposta.SetInt32("OFFSET", v - l - 1);
        sposta.SetInt32("IDDDT", rif_.IdDDT);
        sposta.SetInt32("NRIGA", l);
        sposta.Execute();
      });
    }
    v = l;
  }
}

}  // namespace corvan

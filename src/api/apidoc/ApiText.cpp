#include "api/apidoc/ApiText.h"

namespace corvan::apidoc {

const char* const kHeader = R"(# CorvanTermSrv: OpenAPI 3.1 description of the HTTP routes for terminal developers.
#
# Written in YAML's JSON form: any YAML or OpenAPI tool reads it as it stands,
# and with these comment lines dropped it is plain JSON.
#
# Do not edit: `cmake --build build --target api_yaml` writes it from the route
# table (src/api/controllers), the request and reply bodies
# (src/agents/<area>/...Bodies.h) and the words of src/api/apidoc/ApiText.cpp;
# tests/api/ApiDocTest.cpp fails, naming the route, when it differs.
#
# x-login: the body member the login check reads (absent: no login needed).
# x-consumes: the route is only found with this Content-Type (else 404).
# x-idempotency-key: the route writes and accepts the Idempotency-Key header.)";

Json Frame() {
  return Json{
      {"info", Json{
          {"title", "CorvanTermSrv"},
          {"description",
           "HTTP/JSON service of the warehouse handheld terminals.\n"
           "\n"
           "Rules every route shares:\n"
           "- Send Accept \"application/json\" (or \"*/*\"); a request without an Accept header finds no route "
           "(404). Send bodies as Content-Type \"application/json\".\n"
           "- Log in first with /user/login; every other route except the connection test names the user "
           "(UtenteId, or UserId for /user/ditte), who must have logged in from the calling address, else 403. "
           "A login holds on every service process behind a balancer that shares the turns database (a "
           "terminal moved to another process stays logged in) until it expires unused (ScadenzaLogin hours).\n"
           "- Status is always a JSON string (\"1\", \"-1\"), never a number; its values are defined per route."
           "\n"
           "- Member names are exactly as listed, letter case included. Dates are \"YYYY-MM-DD\", or null for "
           "no date. An array with no element is left out of the reply altogether (no member of that name).\n"
           "- In requests, absent members keep their defaults (0, empty, false) and undeclared members are "
           "ignored. A member sent as null is taken as absent (every request member is declared as its type or "
           "null).\n"
           "- The reply is HTTP 200 whenever the route answers with Status, failures included. The web layer's "
           "own errors (400, 403, 404, 408, 413, 431, 500, 503) come in the form the request's Accept asks "
           "for: with Accept text/html a page, with text/plain one line \"<status> <reason>: <message>\", with "
           "anything else (application/json, */*, none) the ErroreWeb body.\n"
           "- Safe retries: every route that writes (marked x-idempotency-key) accepts an optional header "
           "\"Idempotency-Key\" of 1 to 255 visible ASCII characters. Send a new key (a random UUID, say) with "
           "each new operation and keep it with the request; when no reply comes (timeout, connection lost), "
           "send the very same request again with the same key. The service does the work once: a retry of a "
           "finished request gets the first reply again, byte for byte, with the header "
           "\"Idempotency-Replayed: true\". A retry while the first is still at work waits for it (at most "
           "AttesaBlocchi seconds) and then gets its reply, or 409. The same key with another body: 422, "
           "nothing done. A retry whose earlier request was interrupted after it began (the service process "
           "ended) gets Status \"-1\" and a message to check the outcome: look at the document or the stock on "
           "the terminal, then do the operation again with a new key only if it is missing. 503: the keys "
           "cannot be checked now and nothing was done; retry with the same key. A malformed key: 400. Keys "
           "are kept ConservazioneChiavi hours (24 by default); a request without the header is served as "
           "before, with no protection against doubles."}}},
      {"servers", Json::array({
          Json{
              {"url", "http://localhost:8080"},
              {"description", "Port \"Porta\" of ParametriCorvanTerm.ini, 8080 by default."}}})},
      {"schemas", Json{
          {"ErroreWeb", Json{
              {"description",
               "The web layer's own error reply (400, 403, 404, 408, 413, 431, 500, 503) with Accept "
               "application/json or any other type but text/html and text/plain; those get a page or one line "
               "of text instead."},
              {"type", "object"},
              {"required", Json::array({"status", "reason", "message"})},
              {"properties", Json{
                  {"status", Json{{"type", "integer"}, {"format", "int32"}, {"description", "HTTP status code."}}},
                  {"reason", Json{
                      {"type", "string"},
                      {"description", "HTTP reason phrase; for a failed action \"<message> [<error type>]\"."}}},
                  {"message", Json{{"type", "string"}, {"description", "What went wrong."}}},
                  {"errortype", Json{
                      {"type", "string"},
                      {"description", "Name of the error's type; only for a failed action."}}}}},
              {"additionalProperties", false}}}}},
      {"parameters", Json{
          {"IdempotencyKey", Json{
              {"name", "Idempotency-Key"},
              {"in", "header"},
              {"required", false},
              {"description",
               "Names the operation, so a retry after a lost reply is not done twice. 1 to 255 visible ASCII "
               "characters (0x21-0x7E), given once. Kept with the user, the route and a digest of the body for "
               "ConservazioneChiavi hours."},
              {"schema", Json{
                  {"type", "string"},
                  {"minLength", 1},
                  {"maxLength", 255},
                  {"pattern", "^[\\x21-\\x7e]{1,255}$"}}}}}}},
      {"headers", Json{
          {"IdempotencyReplayed", Json{
              {"description",
               "\"true\" on a reply sent again for a retry with an Idempotency-Key: the bytes are those of the "
               "first reply and no work was done now. Absent on every other reply."},
              {"schema", Json{{"type", "string"}, {"enum", Json::array({"true"})}}}}}}}};
}

const std::vector<WebReplyText> kWebReplies = {
    {400, "RichiestaNonValida",
     "The request could not be read (a malformed request line, header or chunked body, or a connection that "
     "broke while the body was read); the connection is closed. On the routes that write, also an "
     "Idempotency-Key header that is empty, longer than 255 characters, has characters other than visible "
     "ASCII, or is given more than once; nothing was done.", Given::Always},
    {403, "NonAutenticato",
     "The user named in the body (UtenteId, or UserId for /user/ditte) has not logged in from this terminal's "
     "address; the action did not run.", Given::WithLogin},
    {404, "NessunaRotta",
     "No route: unknown path, wrong method, an Accept header that neither contains */* nor starts with the "
     "produced type, or (inventory) a Content-Type other than application/json.", Given::Always},
    {408, "RichiestaScaduta",
     "The request did not arrive whole, headers and body, within AttesaRichiesta seconds (default 20) of its "
     "first byte; the connection is closed.", Given::Always},
    {409, "ChiaveInCorso",
     "A request with this Idempotency-Key is still at work past the lock wait (AttesaBlocchi). Nothing was "
     "done by this one: send it again with the same key later.", Given::WhenWriting},
    {413, "CorpoTroppoGrande",
     "The body is larger than 5242880 bytes. Also a body announced larger than that, or a chunked body that "
     "grows past it.", Given::Always},
    {422, "ChiaveAltroCorpo",
     "This Idempotency-Key was used before, by the same user on the same route, with another body. Nothing was "
     "done: a new operation needs a new key.", Given::WhenWriting},
    {431, "IntestazioneTroppoGrande",
     "The request header is longer than 16 KiB; the connection is closed.", Given::Always},
    {500, "AzioneFallita",
     "The action failed: a body that does not bind (wrong Content-Type, a member of the wrong kind), or an "
     "error the route does not answer with Status.", Given::Always},
    {503, "Occupato",
     "The service is taking in as much request data as MemoriaRichieste allows (default 64 MiB, for all "
     "requests together); nothing was done. Retry shortly. With an Idempotency-Key, also when the key cannot "
     "be checked now (the turns database cannot be reached): nothing was done; send the request again with the "
     "same key.", Given::Always},
};

const std::vector<MemberText> kCommonMembers = {
    {"Codice", "Article code."},
    {"Estensione", "Article extension; empty for none."},
    {"QtaOrd", "Fast delivery note: quantity ordered less cancelled; goods-receipt check: 0."},
    {"QtaSparata", "Fast delivery note: quantity delivered so far; goods-receipt check: confirmations logged."},
    {"Status", "Outcome code, always a JSON string; each route defines its values."},
    {"Messaggio", "Text for the operator; empty when there is nothing to say."},
    {"Utente", "User name as typed (letter case ignored)."},
    {"Password", "Password as typed."},
    {"UserId", "The user's code, 0 when no user matched."},
    {"Ditta", "Company, as chosen with /user/settaDitta."},
    {"Ditte", "The user's active companies."},
    {"UtenteId", "User code returned by /user/login as UserId; the login check reads it."},
    {"SerDoc", "The scanned order barcode."},
    {"Articoli", "The order's articles."},
    {"IdOrdine", "Accepted and ignored."},
    {"IdDDT", "The delivery note."},
    {"Barcode", "The scanned article code."},
    {"Quantita", "The wanted quantity."},
    {"NumeroDoc", "Number of the pending order; empty when none."},
    {"DataDoc", "Date of the pending order; null when none."},
    {"Ubicazione", "The location to assign."},
    {"Articolo", "Article code."},
    {"Sostituisci", "Replace the article's current locations."},
    {"Aggiungi", "Add to the article's current locations."},
    {"IDDDT", "Id of the incoming delivery note."},
    {"Data", "Document date, \"DD/MM/YYYY\"; send it back unchanged."},
    {"Numero", "Document number."},
    {"Fornitore", "Supplier's business name."},
    {"Linea", "Document series."},
    {"TotArticoli", "Distinct articles of the document."},
    {"ArticoliSparati", "Confirmations logged for the document."},
    {"BarcodePrec", "Article code selected by the previous scan; empty when none."},
    {"StatusC", "Confirmation outcome: \"ERR\", \"OK\" or \"RIP\"."},
    {"Qta", "Quantity of the article in the document."},
    {"Codice1", "The article's main code."},
    {"Codice2", "Its second code."},
    {"Codice3", "Its third code."},
    {"Esponi", "Show the last sale."},
    {"DataSoglia", "Threshold date."},
    {"Tipo",
     "0 no last-sale date; 1 shown plainly; 2 no stock, already counted, sold after the threshold; 3 the same, "
     "sold on or before it."},
    {"DataOra", "When, ISO 8601 local time with offset, e.g. 2025-03-27T10:15:00.000+01:00."},
    {"QuantitaRilevata", "Quantity counted."},
    {"Descrizione1", "Description."},
    {"QuantitaPresente", "Stock."},
    {"QtaConf", "Pack quantity."},
    {"QtaOrdCli", "Open customer orders."},
    {"QtaOrdFor", "Open supplier orders."},
    {"QtaUtile", "Available quantity."},
    {"GiaInventariato", "Already counted in this inventory."},
    {"UltimaVendita", "Last sale."},
    {"InfoLog", "Earlier counts."},
    {"RagSoc", "Customer or supplier name."},
    {"InfoSuppl", "Null when failed."},
    {"SegnalaStampa", "Suggest printing a label."},
    {"RiepOrdCli", "Open customer orders."},
    {"RiepOrdFor", "Open supplier orders."},
    {"Descrizione", "Not used: the label takes the article's own."},
    {"NumeroEtichette", "Number of labels."},
};

const std::vector<BodyText> kBodies = {
    {"TArticolo",
     "An article entry of an article list.",
     {{"Estensione", "Article extension; empty in the fast delivery note and goods-receipt lists."}}},
    {"TResponse", "The bare reply: Status and Messaggio.", {}},
    {"TVeltoUserLoginRequest", "Login body.", {}},
    {"TLoginResponse",
     "Status \"1\" valid login, \"0\" not valid. Messaggio is always empty.",
     {{"Ditta", "The company the user chose last; empty when none."}}},
    {"TSessione",
     "Company list body.",
     {{"UserId", "User code; the login check reads it."},
      {"Utente", "Not used."},
      {"Ditta", "Not used."},
      {"Password", "Not used."}}},
    {"TElencoDitteResponse", "Status always \"1\".", {}},
    {"TSettaDittaRequest",
     "Company choice body.",
     {{"UtenteId", "User code; the login check reads it."},
      {"Ditta", "The company chosen, stored as sent."}}},
    {"TFastDDTInputDocRequest", "Opens an order.", {}},
    {"TFastDDTInputDocResponse",
     "Status \"1\" done, \"2\" done with a question in Messaggio, \"-1\" failed.",
     {{"IdOrdine", "Always 0."},
      {"IdDDT", "The delivery note: new (Status \"1\") or today's open one of the customer (Status \"2\")."}}},
    {"TFastDDTInputArticoloRequest", "Scans one article.", {}},
    {"TFastDDTInputArticoloModificaQuantitaRequest", "Changes the quantity of a scanned article.", {}},
    {"TFastDDTInputArticoloEliminaRequest", "Removes a scanned article.", {}},
    {"TFastDDTInputArticoloResponse", "Status \"1\" done, \"2\" done with a notice in Messaggio, \"-1\" failed.", {}},
    {"TFastDDTInputArticoloModificaQuantitaResponse",
     "Status \"1\" done, \"2\" done with a notice in Messaggio, \"-1\" failed.", {}},
    {"TFastDDTInputArticoloEliminaResponse",
     "Status \"1\" done, \"2\" done with a notice in Messaggio, \"-1\" failed.", {}},
    {"TFastDDTInputDocCreaDDTRequest", "Creates a new delivery note for the order.", {}},
    {"TFastDDTInputDocCreaDDTResponse",
     "Status \"1\" done, \"-1\" failed.",
     {{"IdDDT", "The new delivery note."}}},
    {"TFastDDTInputDocCheckPreScaricoRequest", "Checks and rebuilds the delivery note's stock pre-movements.", {}},
    {"TFastDDTInputDocCheckPreScaricoResponse", "Status \"1\" done, \"2\" done with a notice, \"-1\" failed.", {}},
    {"TFastDDTInputDocCheckOrdInSospesoRequest",
     "Looks for another pending order of the delivery note's customer.", {}},
    {"TFastDDTInputDocCheckOrdInSospesoResponse",
     "Status \"1\" done, \"2\" a pending order was found, \"-1\" failed.", {}},
    {"TPosizArticoliAssegnaUbicazioneRequest",
     "Assigns a storage location to an article in the user's current warehouse.", {}},
    {"TCheckCaricoIDDDTRequest", "Opens an incoming delivery note.", {}},
    {"TCheckCaricoIDDDTResponse",
     "Status \"1\" opened, \"2\" every article already confirmed, \"-2\" document not found, \"-3\" document "
     "without articles.",
     {{"Articoli", "The document's articles with their confirmations (Codice, QtaSparata)."}}},
    {"TCheckCaricoBarcodeRequest",
     "Scans an article of the open document.",
     {{"Barcode", "The scanned code."},
      {"Data", "Document date as received from /CheckCarico/IDDDT."},
      {"Numero", "Document number as received."},
      {"Linea", "Document series as received."},
      {"ArticoliSparati", "The terminal's current count of confirmations."}}},
    {"TCheckCaricoBarcodeResponse",
     "Status \"1\" confirmed, \"3\" article selected, negative values a refusal with the reason in Messaggio.",
     {{"ArticoliSparati", "Updated count of confirmations."},
      {"Articoli", "The document's articles with their confirmations."},
      {"BarcodePrec", "Article code to send back as BarcodePrec."}}},
    {"TInventarioInfoArticolo",
     "An article.",
     {{"Estensione", "Article extension."}}},
    {"TInventarioUltimaVendita",
     "The article's last sale.",
     {{"Data", "Date of the last sale."}}},
    {"TInventarioInfoLog", "An earlier count.", {}},
    {"TInventarioInfoArticoloSuppl",
     "What the terminal shows of an article.",
     {{"Ubicazione", "Location."}}},
    {"TInventarioInfoRiepilogo",
     "An open order of the article.",
     {{"Data", "Document date."},
      {"Qta", "Open quantity."}}},
    {"TInventarioCheckConfigurazioneRequest", "Checks the inventory settings.", {}},
    {"TInventarioCheckConfigurazioneResponse", "Status \"0\" done, \"-1\" failed.", {}},
    {"TInventarioScansioneBarcodeRequest",
     "Looks an article up by barcode.",
     {{"Barcode", "The scanned code."}}},
    {"TInventarioScansioneBarcodeResponse",
     "Status \"0\" exact match, \"1\" candidates listed, \"-1\" failed.",
     {{"Articolo", "The article matched exactly; null otherwise."},
      {"InfoSuppl", "Its information; null otherwise."},
      {"Articoli", "Candidates when there is no exact match (Status \"1\")."}}},
    {"TInventarioInfoArtSupplRequest", "Information about an article.", {}},
    {"TInventarioInfoArtSupplResponse", "Status \"0\" done, \"-1\" failed.", {}},
    {"TInventarioConfermaQuantitaRequest",
     "Confirms a counted quantity.",
     {{"Quantita", "Quantity counted; 0 and negative counts are valid."}}},
    {"TInventarioConfermaQuantitaResponse", "Status \"0\" done, \"-1\" failed.", {}},
    {"TInventarioRiepilogoQtaOrdRequest", "Open orders of an article.", {}},
    {"TInventarioRiepilogoQtaOrdResponse", "Status \"0\" done, \"-1\" failed.", {}},
    {"TInventarioStampaEtichettaRequest",
     "Prints article labels.",
     {{"QtaConf", "Pack quantity printed on the label."}}},
    {"TInventarioStampaEtichettaResponse", "Status \"0\" done, \"-1\" failed.", {}},
};


const std::vector<PlainTextWhen> kPlainTexts = {
    {"Ditta mancante", "When Ditta is empty"},
};

}  // namespace corvan::apidoc

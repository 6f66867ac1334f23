#pragma once
// The status page of the administration listener, carried in the executable:
// a page, its style sheet and its script, nothing fetched from elsewhere. The
// script reads "/stato.json" every few seconds (every 5, or "?ogni=N" seconds)
// and sets every value it shows as text, never as markup.

namespace corvan {

extern const char* const kStatusPageHtml;
extern const char* const kStatusPageCss;
extern const char* const kStatusPageJs;

}  // namespace corvan

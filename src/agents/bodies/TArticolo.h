#pragma once
#include <cstdint>
#include <string>

namespace corvan {

// An article entry of the article lists that terminals show (delivery note,
// goods-receipt check). Each list says what it puts in which member.
struct TArticolo {
  std::string Codice;
  std::string Estensione;
  std::int32_t QtaOrd = 0;
  std::int32_t QtaSparata = 0;

  void Assign(const TArticolo& Origine) { *this = Origine; }

  template <class V>
  void Fields(V& v) {
    v("Codice", Codice);
    v("Estensione", Estensione);
    v("QtaOrd", QtaOrd);
    v("QtaSparata", QtaSparata);
  }
};

}  // namespace corvan

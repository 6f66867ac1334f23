// The goods-receipt scan count comes back from the terminal in every request:
// whatever number it sends, the next count is computed without overflow.

#include <gtest/gtest.h>

#include <cstdint>

#include "agents/checkcarico/TAgentCheckCarico.h"
#include "support/DemoDatabases.h"

namespace corvan {
namespace {

struct ContoCase {
  const char* name;
  std::int32_t sent;
  std::int32_t replied;
};

void PrintTo(const ContoCase& c, std::ostream* os) { *os << c.name; }

const ContoCase kConti[] = {
    {"usual", 5, 6},
    {"negative", -1, 0},
    {"largest", INT32_MAX, INT32_MAX},
};

class CheckCaricoContoTest : public ::testing::TestWithParam<ContoCase> {
 protected:
  test::DemoDatabases demo_;
  Database db_ = demo_.OpenCompany();
};

TEST_P(CheckCaricoContoTest, SecondScanCountsOneMore) {
  // Demo delivery note 1 (DCA, 12/03/2025, B-4711): ART001 by its main code,
  // then by another of its barcodes.
  TCheckCaricoBarcodeRequest request;
  request.UtenteId = 7;
  request.Ditta = "DEMO";
  request.Barcode = "VT4219";
  request.BarcodePrec = "ART001";
  request.Data = "12/03/2025";
  request.Numero = "B-4711";
  request.Linea = "DCA";
  request.ArticoliSparati = GetParam().sent;
  auto r = TAgentCheckCarico(db_).Barcode(request);
  EXPECT_EQ(r.Status, "1");
  EXPECT_EQ(r.ArticoliSparati, GetParam().replied);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckCaricoContoTest, ::testing::ValuesIn(kConti),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan

#include "app/StampantiDiSistema.h"

namespace corvan {

// Until the CUPS printers are in place, the process keeps its default: none.
void InstallaStampantiDiSistema() {}

}  // namespace corvan

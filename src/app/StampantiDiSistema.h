#pragma once
// The printers of this machine, as the CUPS scheduler knows them, installed as
// the process's printers (base/Stampanti.h) at start-up.

namespace corvan {

void InstallaStampantiDiSistema();

}  // namespace corvan

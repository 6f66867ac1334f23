#pragma once
// The printers of this machine as the CUPS scheduler knows them, installed as
// the process's printers (base/Printers.h) at start-up.
//
// The scheduler is the one libcups names (CUPS_SERVER, client.conf, else the
// local one). Each call opens a connection of its own, so requests print side
// by side without sharing one.
//
// - A printer is a queue of the scheduler; names are compared without regard
//   to letter case.
// - A queue takes raw data when it lists "application/vnd.cups-raw" among
//   its document formats (CUPS then hands the bytes to the device unfiltered)
//   and is accepting jobs.
// - One raw job is created, streamed and closed per call; a job that fails
//   after it was created is cancelled, never closed, so no half job prints.

#include <memory>

#include "base/Printers.h"

namespace corvan {

std::shared_ptr<Printers> CupsPrinters();
void InstallSystemPrinters();

}  // namespace corvan

// The commissioning report as an A4 PDF: core's report content laid out with QPainter on QPdfWriter, tables
// with their header repeated on every page, the data map as vector shapes, "Page n of m" on every page.
// Shared by konfex and konfex-cli.
#pragma once

#include <filesystem>
#include <string>

#include "core/report/report.h"

namespace konfex {

// The PDF's bytes. Without a QGuiApplication (konfex-cli) it runs one for the time it takes, on the offscreen
// platform unless QT_QPA_PLATFORM names another.
std::string reportPdf(const Report& report);

// Writes the PDF atomically; throws FileError when it cannot be written.
void writeReportPdf(const Report& report, const std::filesystem::path& file);

}  // namespace konfex

/*
 * Holds the English default texts as one constant array of key and text pairs and hands it out as
 * a span. The array has static storage and its strings are literals, so the span and every view in
 * it stay valid for the whole run. A text may hold numbered placeholders %1, %2 and on, and some
 * break over lines with \n.
 */
#include "core/lang/messages.h"

namespace konfex {

namespace {

// Sorted by key; a test checks the order and that every key the code names is here.
constexpr MessageText kMessages[] = {
    {"DbcAdded", "Added %1 frames:"},
    {"DbcAllBytes", "All bytes"},
    {"DbcAllBytesHint", "Give a position to every data byte, also to bytes no signal covers"},
    {"DbcAllNodes", "(all nodes)"},
    {"DbcAlreadyListed", "identifier already in row %1"},
    {"DbcBadStart", "The start position must be between 0 and 1499."},
    {"DbcBrokenStatement", "line %1: %2 statement could not be read, skipped"},
    {"DbcCancel", "Cancel"},
    {"DbcCheckShown", "Check shown"},
    {"DbcChosen", "%1 of %2 messages chosen"},
    {"DbcColCycle", "Cycle"},
    {"DbcColId", "Identifier"},
    {"DbcColLength", "Length"},
    {"DbcColName", "Name"},
    {"DbcColReason", "Cannot be used"},
    {"DbcColSender", "Sender"},
    {"DbcColSignals", "Signals"},
    {"DbcDuplicateId", "line %1: message %2 has the identifier of message %3 (line %4)"},
    {"DbcFileFilter", "CAN database (*.dbc)"},
    {"DbcFilter", "Filter:"},
    {"DbcFilterHint", "Name or hexadecimal identifier"},
    {"DbcIdOutOfRange", "identifier 0x%1 is out of range"},
    {"DbcImport", "Import"},
    {"DbcImportButton", "Import DBC"},
    {"DbcImportHint", "Add frames from a CAN database (DBC file)"},
    {"DbcImportTitle", "Import from a CAN database"},
    {"DbcLengthZero", "length 0"},
    {"DbcMoreWarnings", "%1 further warnings left out"},
    {"DbcNoFreePositions", "%1 does not fit: no %2 consecutive free positions from %3 on. Nothing was imported."},
    {"DbcNoFreeRow", "%1 does not fit: the table has no free row. Nothing was imported."},
    {"DbcNoMessages", "The file %1 lists no CAN message."},
    {"DbcNode", "Sending node:"},
    {"DbcNotRead", "The file %1 could not be read: %2"},
    {"DbcNotStatement", "line %1: not a DBC statement, skipped"},
    {"DbcNothingImported", "No frame was imported."},
    {"DbcRowAdded", "row %1: %2 %3, positions %4"},
    {"DbcSignalBeyondLength", "line %1: signal %2 reaches beyond the %3 data bytes of message %4"},
    {"DbcSkipped", "Skipped %1 messages:"},
    {"DbcStart", "Start position:"},
    {"DbcTooLong", "%1 data bytes: the gateway carries at most 8"},
    {"DbcUncheckShown", "Uncheck shown"},
    {"DbcUnclosedString", "line %1: a string is not closed before the end of the file; the statement is skipped"},
    {"DbcWarnings", "%1 warnings while reading the file"},
    {"EchoNotSent", "The echo request could not be sent: %1"},
    {"FileMalformed",
     "The file %1 is damaged and was not read: %2\nThe dialog shows its defaults. The file stays "
     "as it is unless you press OK; it is then kept as a .bak copy first."},
    {"FileNotSaved", "The file could not be saved; nothing was changed.\n%1"},
    {"ImageNotWritten", "The configuration image was not written.\n%1"},
    {"JobNotWritten", "The job file of the updater could not be written; the updater was not started.\n%1"},
    {"RowsWouldBeDropped",
     "Row %1 has an empty key cell: it and every row after it will not be saved, although "
     "they hold data. Save anyway?"},
    {"SettingsMalformed",
     "The settings file %1 is damaged and was not read: %2\nIt will be kept as Konfex.xml.bak "
     "when the settings are saved."},
    {"SettingsNotSaved", "The settings could not be saved.\n%1"},
    {"UpdaterNotStarted", "The updater could not be started: %1"},
};

}  // namespace

// Returns a view of the static array, not a copy. The keys are in raw byte order, the order of
// std::string_view's operator<, not a case-blind one: "DbcNotStatement" comes before
// "DbcNothingImported" because 'S' (0x53) is below 'h' (0x68). A search through the span, such as
// std::lower_bound, must therefore compare with plain string_view ordering, and a new entry goes
// where that ordering puts it.
std::span<const MessageText> defaultMessages() {
  return kMessages;
}

}  // namespace konfex

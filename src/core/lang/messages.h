// Messages that the product's safety mends added beside the 2400-entry text table (a save that failed,
// rows that OK would drop, a damaged file, ...). They have keys of their own, so a language file sets them
// with lines "MSG.<Key> = text" that the STR loader ignores, and no STR entry changes meaning.
#pragma once

#include <span>
#include <string_view>

namespace konfex {

// One entry of the default table: a key and its English text. Both are views into string literals,
// so an entry owns nothing and stays valid for the whole program.
struct MessageText {
  std::string_view key;
  // The longest texts take four values: DbcDuplicateId uses %1 to %4, with %1 and %4 the line
  // numbers. FileMalformed and SettingsMalformed break over lines with \n.
  std::string_view text;  // English; "%1", "%2" stand for values filled in at run time
};

// The English defaults, sorted by key.
std::span<const MessageText> defaultMessages();

// Keys used by the code; each has an entry in defaultMessages().
namespace msg {
// Each constant's value is the key as stored in MessageText::key; the value, not the constant
// name, is what a language file must use. The order of the constants here does not matter, but the
// table in defaultMessages() must stay sorted.
inline constexpr std::string_view kBusAddReceive = "BusAddReceive";
inline constexpr std::string_view kBusAddSend = "BusAddSend";
inline constexpr std::string_view kBusAdded = "BusAdded";
inline constexpr std::string_view kBusBitRate = "BusBitRate";
inline constexpr std::string_view kBusBitRateHint = "BusBitRateHint";
inline constexpr std::string_view kBusBusHint = "BusBusHint";
inline constexpr std::string_view kBusClose = "BusClose";
inline constexpr std::string_view kBusColCount = "BusColCount";
inline constexpr std::string_view kBusColData = "BusColData";
inline constexpr std::string_view kBusColFormat = "BusColFormat";
inline constexpr std::string_view kBusColId = "BusColId";
inline constexpr std::string_view kBusColJitter = "BusColJitter";
inline constexpr std::string_view kBusColLength = "BusColLength";
inline constexpr std::string_view kBusColPeriod = "BusColPeriod";
inline constexpr std::string_view kBusColPositions = "BusColPositions";
inline constexpr std::string_view kBusColRate = "BusColRate";
inline constexpr std::string_view kBusColReceive = "BusColReceive";
inline constexpr std::string_view kBusColSend = "BusColSend";
inline constexpr std::string_view kBusColSignals = "BusColSignals";
inline constexpr std::string_view kBusCounts = "BusCounts";
inline constexpr std::string_view kBusDbc = "BusDbc";
inline constexpr std::string_view kBusDbcHint = "BusDbcHint";
inline constexpr std::string_view kBusDbcLoaded = "BusDbcLoaded";
inline constexpr std::string_view kBusDbcNotRead = "BusDbcNotRead";
inline constexpr std::string_view kBusErrorFrame = "BusErrorFrame";
inline constexpr std::string_view kBusEvery = "BusEvery";
inline constexpr std::string_view kBusEveryHint = "BusEveryHint";
inline constexpr std::string_view kBusExtended = "BusExtended";
inline constexpr std::string_view kBusFrameBadData = "BusFrameBadData";
inline constexpr std::string_view kBusFrameBadId = "BusFrameBadId";
inline constexpr std::string_view kBusFrameFd = "BusFrameFd";
inline constexpr std::string_view kBusFrameNoHash = "BusFrameNoHash";
inline constexpr std::string_view kBusGone = "BusGone";
inline constexpr std::string_view kBusLabel = "BusLabel";
inline constexpr std::string_view kBusLearnNoData = "BusLearnNoData";
inline constexpr std::string_view kBusLearnNothing = "BusLearnNothing";
inline constexpr std::string_view kBusLengthIgnored = "BusLengthIgnored";
inline constexpr std::string_view kBusListening = "BusListening";
inline constexpr std::string_view kBusLog = "BusLog";
inline constexpr std::string_view kBusLogHint = "BusLogHint";
inline constexpr std::string_view kBusLogNotOpened = "BusLogNotOpened";
inline constexpr std::string_view kBusMonitor = "BusMonitor";
inline constexpr std::string_view kBusMonitorHint = "BusMonitorHint";
inline constexpr std::string_view kBusNameInvalid = "BusNameInvalid";
inline constexpr std::string_view kBusNoPlugin = "BusNoPlugin";
inline constexpr std::string_view kBusNotInTables = "BusNotInTables";
inline constexpr std::string_view kBusNotOpened = "BusNotOpened";
inline constexpr std::string_view kBusOwnBitRate = "BusOwnBitRate";
inline constexpr std::string_view kBusSend = "BusSend";
inline constexpr std::string_view kBusSendFailed = "BusSendFailed";
inline constexpr std::string_view kBusSendHint = "BusSendHint";
inline constexpr std::string_view kBusStandard = "BusStandard";
inline constexpr std::string_view kBusStart = "BusStart";
inline constexpr std::string_view kBusStop = "BusStop";
inline constexpr std::string_view kBusStopped = "BusStopped";
// Placeholder counts for the Dbc keys can be read from their table texts. For example, DbcAdded
// and DbcSkipped take one value, while DbcChosen takes two.
inline constexpr std::string_view kDbcAdded = "DbcAdded";
inline constexpr std::string_view kDbcAllBytes = "DbcAllBytes";
inline constexpr std::string_view kDbcAllBytesHint = "DbcAllBytesHint";
inline constexpr std::string_view kDbcAllNodes = "DbcAllNodes";
inline constexpr std::string_view kDbcAlreadyListed = "DbcAlreadyListed";
inline constexpr std::string_view kDbcBadStart = "DbcBadStart";
inline constexpr std::string_view kDbcBrokenStatement = "DbcBrokenStatement";
inline constexpr std::string_view kDbcCancel = "DbcCancel";
inline constexpr std::string_view kDbcCheckShown = "DbcCheckShown";
inline constexpr std::string_view kDbcChosen = "DbcChosen";
inline constexpr std::string_view kDbcColCycle = "DbcColCycle";
inline constexpr std::string_view kDbcColId = "DbcColId";
inline constexpr std::string_view kDbcColLength = "DbcColLength";
inline constexpr std::string_view kDbcColName = "DbcColName";
inline constexpr std::string_view kDbcColReason = "DbcColReason";
inline constexpr std::string_view kDbcColSender = "DbcColSender";
inline constexpr std::string_view kDbcColSignals = "DbcColSignals";
// Its text reads "line %1: message %2 has the identifier of message %3 (line %4)": two line
// numbers and two message names.
inline constexpr std::string_view kDbcDuplicateId = "DbcDuplicateId";
inline constexpr std::string_view kDbcFileFilter = "DbcFileFilter";
inline constexpr std::string_view kDbcFilter = "DbcFilter";
inline constexpr std::string_view kDbcFilterHint = "DbcFilterHint";
inline constexpr std::string_view kDbcIdOutOfRange = "DbcIdOutOfRange";
inline constexpr std::string_view kDbcImport = "DbcImport";
inline constexpr std::string_view kDbcImportButton = "DbcImportButton";
inline constexpr std::string_view kDbcImportHint = "DbcImportHint";
inline constexpr std::string_view kDbcImportTitle = "DbcImportTitle";
inline constexpr std::string_view kDbcLengthZero = "DbcLengthZero";
inline constexpr std::string_view kDbcMoreWarnings = "DbcMoreWarnings";
// Its text takes a name, a count of consecutive positions and a start position as %1, %2 and %3.
// Like DbcNoFreeRow, it ends by saying nothing was imported.
inline constexpr std::string_view kDbcNoFreePositions = "DbcNoFreePositions";
inline constexpr std::string_view kDbcNoFreeRow = "DbcNoFreeRow";
inline constexpr std::string_view kDbcNoMessages = "DbcNoMessages";
inline constexpr std::string_view kDbcNode = "DbcNode";
inline constexpr std::string_view kDbcNodeHint = "DbcNodeHint";
inline constexpr std::string_view kDbcNotRead = "DbcNotRead";
inline constexpr std::string_view kDbcNotStatement = "DbcNotStatement";
inline constexpr std::string_view kDbcNothingImported = "DbcNothingImported";
// Its text "row %1: %2 %3, positions %4" takes four values.
inline constexpr std::string_view kDbcRowAdded = "DbcRowAdded";
inline constexpr std::string_view kDbcSignalBeyondLength = "DbcSignalBeyondLength";
inline constexpr std::string_view kDbcSkipped = "DbcSkipped";
inline constexpr std::string_view kDbcStart = "DbcStart";
// Its text takes the byte count as %1; the limit of 8 is written in the text itself, not filled
// in.
inline constexpr std::string_view kDbcTooLong = "DbcTooLong";
inline constexpr std::string_view kDbcUncheckShown = "DbcUncheckShown";
inline constexpr std::string_view kDbcUnclosedString = "DbcUnclosedString";
inline constexpr std::string_view kDbcUnknownStatement = "DbcUnknownStatement";
inline constexpr std::string_view kDbcWarnings = "DbcWarnings";
// The order here differs from the table's (kSettingsNotSaved before kSettingsMalformed), which is
// fine because only the table is sorted. SettingsMalformed takes the file as %1 and, after the
// colon, a second value %2.
inline constexpr std::string_view kSettingsNotSaved = "SettingsNotSaved";
inline constexpr std::string_view kSettingsMalformed = "SettingsMalformed";
inline constexpr std::string_view kImageNotWritten = "ImageNotWritten";
// Its text says nothing was changed, then gives the detail as %1 after a line break, as
// ImageNotWritten and SettingsNotSaved also do.
inline constexpr std::string_view kFileNotSaved = "FileNotSaved";
inline constexpr std::string_view kFileMalformed = "FileMalformed";
inline constexpr std::string_view kRowsWouldBeDropped = "RowsWouldBeDropped";
// JobNotWritten puts its %1 after a line break, while UpdaterNotStarted and EchoNotSent put theirs
// after a colon.
inline constexpr std::string_view kJobNotWritten = "JobNotWritten";
inline constexpr std::string_view kUpdaterNotStarted = "UpdaterNotStarted";
// The locale whose Qt translations go with the language ("de", "fr", ...); "en" for Qt's own English.
inline constexpr std::string_view kLocale = "Locale";
inline constexpr std::string_view kUpdateSucceeded = "UpdateSucceeded";
inline constexpr std::string_view kUpdateFailed = "UpdateFailed";
inline constexpr std::string_view kUpdateResultUnknown = "UpdateResultUnknown";
inline constexpr std::string_view kUpdaterStillRunning = "UpdaterStillRunning";
inline constexpr std::string_view kEchoNotSent = "EchoNotSent";
inline constexpr std::string_view kMarkConflict = "MarkConflict";
inline constexpr std::string_view kMarkConflictRows = "MarkConflictRows";
inline constexpr std::string_view kMarkFedFromEthernet = "MarkFedFromEthernet";
inline constexpr std::string_view kMarkNotSaved = "MarkNotSaved";
// The table editors: discarding edits, the find bar, the status line, undo.
inline constexpr std::string_view kDiscardChanges = "EditorDiscard";
// For the table-editor keys the constant names differ from their values. kDiscardChanges is
// "EditorDiscard", kCopyCells is "TableCopy" and kRedo is "TableRedo", and the value is what must
// be written.
inline constexpr std::string_view kCopyCells = "TableCopy";
inline constexpr std::string_view kFind = "TableFind";
inline constexpr std::string_view kFindClose = "TableFindClose";
inline constexpr std::string_view kFindLabel = "TableFindLabel";
inline constexpr std::string_view kFindNext = "TableFindNext";
inline constexpr std::string_view kFindNotFound = "TableFindNotFound";
inline constexpr std::string_view kFindPlaceholder = "TableFindPlaceholder";
inline constexpr std::string_view kFindPrevious = "TableFindPrevious";
inline constexpr std::string_view kNotInList = "TableNotInList";
inline constexpr std::string_view kPasteCells = "TablePaste";
inline constexpr std::string_view kRedo = "TableRedo";
inline constexpr std::string_view kStatusConflicts = "TableStatusConflicts";
inline constexpr std::string_view kStatusConnections = "TableStatusConnections";
inline constexpr std::string_view kStatusErrors = "TableStatusErrors";
inline constexpr std::string_view kStatusFrames = "TableStatusFrames";
inline constexpr std::string_view kStatusGoToFirst = "TableStatusGoToFirst";
inline constexpr std::string_view kStatusNotSaved = "TableStatusNotSaved";
inline constexpr std::string_view kUndo = "TableUndo";
}  // namespace msg

}  // namespace konfex

// Messages that the product's safety mends added beside the 2400-entry text table (a save that failed,
// rows that OK would drop, a damaged file, ...). They have keys of their own, so a language file sets them
// with lines "MSG.<Key> = text" that the STR loader ignores, and no STR entry changes meaning.
#pragma once

#include <span>
#include <string_view>

namespace konfex {

struct MessageText {
  std::string_view key;
  std::string_view text;  // English; "%1", "%2" stand for values filled in at run time
};

// The English defaults, sorted by key.
std::span<const MessageText> defaultMessages();

// Keys used by the code; each has an entry in defaultMessages().
namespace msg {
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
inline constexpr std::string_view kDbcNoFreePositions = "DbcNoFreePositions";
inline constexpr std::string_view kDbcNoFreeRow = "DbcNoFreeRow";
inline constexpr std::string_view kDbcNoMessages = "DbcNoMessages";
inline constexpr std::string_view kDbcNode = "DbcNode";
inline constexpr std::string_view kDbcNotRead = "DbcNotRead";
inline constexpr std::string_view kDbcNotStatement = "DbcNotStatement";
inline constexpr std::string_view kDbcNothingImported = "DbcNothingImported";
inline constexpr std::string_view kDbcRowAdded = "DbcRowAdded";
inline constexpr std::string_view kDbcSignalBeyondLength = "DbcSignalBeyondLength";
inline constexpr std::string_view kDbcSkipped = "DbcSkipped";
inline constexpr std::string_view kDbcStart = "DbcStart";
inline constexpr std::string_view kDbcTooLong = "DbcTooLong";
inline constexpr std::string_view kDbcUncheckShown = "DbcUncheckShown";
inline constexpr std::string_view kDbcUnclosedString = "DbcUnclosedString";
inline constexpr std::string_view kDbcWarnings = "DbcWarnings";
inline constexpr std::string_view kSettingsNotSaved = "SettingsNotSaved";
inline constexpr std::string_view kSettingsMalformed = "SettingsMalformed";
inline constexpr std::string_view kImageNotWritten = "ImageNotWritten";
inline constexpr std::string_view kFileNotSaved = "FileNotSaved";
inline constexpr std::string_view kFileMalformed = "FileMalformed";
inline constexpr std::string_view kRowsWouldBeDropped = "RowsWouldBeDropped";
inline constexpr std::string_view kJobNotWritten = "JobNotWritten";
inline constexpr std::string_view kUpdaterNotStarted = "UpdaterNotStarted";
inline constexpr std::string_view kEchoNotSent = "EchoNotSent";
}  // namespace msg

}  // namespace konfex

// Names for the entries of the 2400-entry text table that the code shows by index. Code writes
// texts[txt::kCanCaption], never texts[540]: the number is the language files' key (STR0540) and stays as it
// is; the name says which text it is. Entries that come in runs (one per byte, per column) name the first of
// the run and say how long it is.
#pragma once

namespace konfex::txt {

// The entries of a dialog's frame: window caption, title line, OK, Cancel and their hints (-1: none).
struct FrameTexts {
  int caption, title, ok, cancel, okHint, cancelHint;
};
inline constexpr FrameTexts kNewConfigurationFrame{100, 101, 103, 104, 109, 110};
inline constexpr FrameTexts kOpenConfigurationFrame{200, 201, 203, 204, 206, 207};
inline constexpr FrameTexts kOptionsFrame{300, 301, 312, 313, -1, -1};
inline constexpr FrameTexts kCommunicationFrame{400, 401, 402, 403, 404, 405};
inline constexpr FrameTexts kUpdateFrame{1002, 1003, 1020, 1019, 1035, 1034};
inline constexpr FrameTexts kEdsSelectionFrame{2300, 2301, 2302, 2303, 2304, 2305};

// Main window
inline constexpr int kBegin = 0;
inline constexpr int kFirstStep = 1;  // "Step 1" to "Step 6": 1 ... 6
inline constexpr int kNoConfigurationOpened = 9;
inline constexpr int kOpenOrCreateHint = 10;
inline constexpr int kOpenedConfiguration = 11;
inline constexpr int kInformationHint = 12;
inline constexpr int kOptionsHint = 13;
inline constexpr int kCloseHint = 14;
inline constexpr int kNewConfiguration = 15;
inline constexpr int kOpenConfiguration = 16;
inline constexpr int kUpdateDevice = 17;
inline constexpr int kProjectNotValid = 18;
inline constexpr int kNewVersionLink = 19;
inline constexpr int kSetCommunication = 20;
inline constexpr int kEtherNetIpAccess = 21;
inline constexpr int kNewConfigurationHint = 22;
inline constexpr int kOpenConfigurationHint = 23;
inline constexpr int kSetCommunicationHint = 24;
inline constexpr int kEtherNetIpAccessHint = 25;
inline constexpr int kUpdateDeviceHint = 26;
inline constexpr int kReceiveFrames = 35;
inline constexpr int kReceiveFramesHint = 36;
inline constexpr int kSendFrames = 37;
inline constexpr int kSendFramesHint = 38;

// New and open configuration
inline constexpr int kNewConfigurationName = 102;
inline constexpr int kNameNotValid = 105;
inline constexpr int kNameExists = 106;
inline constexpr int kNameEmpty = 107;
inline constexpr int kNewConfigurationNameHint = 108;
inline constexpr int kConfigurationList = 202;
inline constexpr int kConfigurationListHint = 205;

// Options
inline constexpr int kLanguagePage = 302;
inline constexpr int kConnectionOptionsPage = 303;
inline constexpr int kSelectedLanguage = 304;
inline constexpr int kPage = 305;
inline constexpr int kPageOf = 306;
inline constexpr int kPrevious = 307;
inline constexpr int kNext = 308;
inline constexpr int kEnableInternet = 309;
inline constexpr int kCheckUpdateAtStart = 310;
inline constexpr int kCheckUpdate = 311;
inline constexpr int kNewVersionAvailable = 314;
inline constexpr int kNoUpdateAvailable = 315;
inline constexpr int kChangeLanguageFrom = 316;  // question: 316 + old + 317 + new + 318
inline constexpr int kChangeLanguageTo = 317;
inline constexpr int kChangeLanguageEnd = 318;
inline constexpr int kSoftwareSettingsPage = 319;
inline constexpr int kEnterJumps = 320;
inline constexpr int kAutoSizeColumns = 321;

// Communication parameters
inline constexpr int kEtherNetIpCaption = 406;
inline constexpr int kIpAddress = 407;
inline constexpr int kFirstIpByteHint = 408;  // 408 ... 411
inline constexpr int kSubnetMask = 412;
inline constexpr int kFirstMaskByteHint = 413;  // 413 ... 416
inline constexpr int kGateway = 417;
inline constexpr int kGatewayHint = 418;
inline constexpr int kFirstGatewayByteHint = 419;  // 419 ... 422
inline constexpr int kPort = 423;
inline constexpr int kPortHint = 424;
inline constexpr int kFirstNetworkByteError = 450;  // IP 450..453, mask 454..457, gateway 458..461
inline constexpr int kCanCaption = 540;
inline constexpr int kBitRate = 541;
inline constexpr int kBitRateHint = 542;

// Adapter connections
inline constexpr int kInputBytesOver = 838;
inline constexpr int kOutputBytesOver = 839;
inline constexpr int kImportEds = 859;
inline constexpr int kImportEdsHint = 860;

// Device update
inline constexpr int kDeviceAddressHint = 1006;
inline constexpr int kUpdateOptions = 1014;
inline constexpr int kFirstUpdateOption = 1015;  // firmware + configuration, firmware, configuration
inline constexpr int kUpdateOptionCount = 3;
inline constexpr int kReadBack = 1018;
inline constexpr int kFirstDeviceByteHint = 1021;  // 1021 ... 1024
inline constexpr int kUpdateOptionsHint = 1032;
inline constexpr int kReadBackHint = 1033;
inline constexpr int kDeviceNotFound = 1036;
inline constexpr int kCheckIpAddress = 1037;

// Row clipboard of the tables
inline constexpr int kRowAlreadyUsed = 1100;
inline constexpr int kCopyValuesError = 1101;
inline constexpr int kCopyRowFirst = 1102;

// EDS selection
inline constexpr int kEdsFirstHeader = 2306;  // the nine column headers: 2306 ... 2314
inline constexpr int kEdsNoConnection = 2315;

}  // namespace konfex::txt

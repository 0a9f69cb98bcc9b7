// Command types (the engine dispatches on these fixed numbers), the fixed values of a command's
// executeMode, postOrPut and userInfo fields, and the option keys of cmdOption that the engine and
// the factory use.
#pragma once

#include <cstdint>

namespace stowra {

namespace CommandType {
inline constexpr std::int32_t Connect = 1;
inline constexpr std::int32_t Login = 2;
inline constexpr std::int32_t Logout = 3;
inline constexpr std::int32_t Cd = 4;
inline constexpr std::int32_t Ls = 5;
inline constexpr std::int32_t Mkdir = 6;
inline constexpr std::int32_t Put = 7;
inline constexpr std::int32_t Get = 8;
inline constexpr std::int32_t Rm = 9;
inline constexpr std::int32_t Cp = 10;
inline constexpr std::int32_t Mv = 11;
inline constexpr std::int32_t Chmod = 12;
inline constexpr std::int32_t ChangePassword = 13;
inline constexpr std::int32_t Publish = 14;
inline constexpr std::int32_t Search = 15;
inline constexpr std::int32_t NetPrint = 16;
} // namespace CommandType

// How a command is submitted (CloudService::doCommand with a mode, kept in executeMode).
namespace ExecuteMode {
inline constexpr std::int32_t Batch = 0;  // any value but the two below: the batch queue
inline constexpr std::int32_t Now = 1;    // run at once on the caller's thread
inline constexpr std::int32_t Queued = 2; // run on the engine's queue, the call returns at once
} // namespace ExecuteMode

// postOrPut of an upload.
namespace PostOrPut {
inline constexpr std::int32_t Put = 0;  // replace the stored item
inline constexpr std::int32_t Post = 1; // create it anew
} // namespace PostOrPut

// The caller's tag of an upload (userInfo). The two whole-upload tags send the data in one
// request without asking the server for its resume point.
namespace UploadTag {
inline constexpr std::int32_t Ordinary = 0;
inline constexpr std::int32_t Whole = 8;
inline constexpr std::int32_t Lock = 10; // the lock and unlock requests
inline constexpr bool isSentWhole(std::int32_t tag) { return tag == Whole || tag == Lock; }
} // namespace UploadTag

// The size a folder creation announces: it carries no data.
inline constexpr std::uint64_t kFolderCreationSize = 100;

namespace OptionKey {
inline constexpr const char* Timestamp = "timestamp";
inline constexpr const char* TotalSize = "totalSize";
inline constexpr const char* AccessFlag = "accessFlag";
inline constexpr const char* Overwrite = "overwrite";
inline constexpr const char* Password = "password";
inline constexpr const char* Day = "day";
inline constexpr const char* CmdType = "cmdType";
inline constexpr const char* ForPostRemoteFileName = "for_post_remoteFileName";
inline constexpr const char* ForPostCreationdate = "for_post_creationdate";
inline constexpr const char* ForPostOwner = "for_post_owner";
inline constexpr const char* ForPostOwnername = "for_post_ownername";
inline constexpr const char* IsAutoLogin = "isAutoLogin";
inline constexpr const char* Information = "Information";
inline constexpr const char* SpaceSize = "SpaceSize";
inline constexpr const char* UsedSpaceSize = "UsedSpaceSize";
inline constexpr const char* UserName = "UserName";
inline constexpr const char* UserKey = "UserKey";
inline constexpr const char* KigyoID = "KigyoID";
inline constexpr const char* Authorization = "Authorization";
inline constexpr const char* OutputMessage = "outputMessage";
inline constexpr const char* OutputMessage2 = "outputMessage2";
inline constexpr const char* LocalFileMoved = "LocalFileMoved";
} // namespace OptionKey

} // namespace stowra

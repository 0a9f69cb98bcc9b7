// The upload runner: sends a file or a buffer to the server in pieces, resuming where the server
// says it holds the beginning and following it when it answers with its own offset. The whole
// content's MD5 goes with every piece, so it is known before the first one.
//
// Thread: each upload runs on the caller's thread; several may run at once (the runner keeps no
// state of its own between calls).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra {

class ConnectionState;
class UploadHashAhead;

class UploadRunner {
public:
    // The adaptor, the state and the hash ahead are the engine's and outlive the runner.
    UploadRunner(std::shared_ptr<StorageServiceAdaptor> storage, ConnectionState& state, UploadHashAhead& hashAhead);

    // The upload of the command's input localFileName.
    void putByFile(CloudServiceCommand& command);
    // The upload of the command's input memoryData.
    void putByMemory(CloudServiceCommand& command);
    // Turns a memory upload whose target is gone into the creation of a new file: the "for_post_"
    // values replace theirs, the version stamp goes, and the content is sent from its start.
    static void repeatPutAsCreation(CloudServiceCommand& command);
    // A failed resume-point query as a command result: 16 (with an alert), 19, otherwise 2.
    static std::int32_t checkPutFailedResult(std::int32_t code);

private:
    // Sets command.uploadedSize to where the upload resumes: the server's count when askServer (its
    // answer given ahead, or asked now), else the command's own, and 0 when that lies outside the
    // content. False (commandRes set) when the server could not be asked.
    bool startPut(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                  const std::string& appType, bool askServer, std::optional<std::int64_t> answeredAhead = std::nullopt);
    // The piece of an upload at offset with size bytes; none when it cannot be read.
    using UploadPieceSource = std::function<std::shared_ptr<const Bytes>(std::int64_t offset, std::int64_t size)>;
    // Sends the content from command.uploadedSize on in pieces of at most chunkLimit bytes, following
    // the server when it answers with its own offset. Returns the last answer; confirmed tells
    // whether that was the server storing the piece that ends the file.
    int putPieces(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                  const std::string& appType, std::int64_t chunkLimit, const UploadPieceSource& pieceAt,
                  bool& confirmed);
    // putPieces until the server has confirmed the file, or a check finds it stored at its full size;
    // a server that claims the whole file without holding it gets one more upload from the start.
    // cause: the runner's own account of a failure that no answer explains.
    int sendUpload(CloudServiceCommand& command, const std::string& remote, std::int64_t total, const std::string& md5,
                   const std::string& appType, std::int64_t chunkLimit, const UploadPieceSource& pieceAt,
                   OptionalError& cause);
    std::uint64_t uploadChunkSize() const;
    static void showUploadAlert(int result, bool folderCreation);

    std::shared_ptr<StorageServiceAdaptor> storage_;
    ConnectionState& state_;
    UploadHashAhead& hashAhead_;
};

} // namespace stowra

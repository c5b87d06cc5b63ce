#pragma once

// Makes a record diff fit for a replay log that may leave the machine: no inline media and no
// path of this machine. Asset records go through the canvas's asset-source sanitizer first (a
// data URL becomes a file in the workspace's "assets" folder and "/assets/<file>"; the loopback
// server's absolute address becomes "/assets/<file>"). Then every text value anywhere in a record
// is looked at, as a URL parser would, past blanks around it and in any case of its scheme and
// host: an asset address on a loopback host ("localhost", 127.0.0.0/8, [::1]) or an absolute path
// or file URL inside the assets folder becomes "/assets/<file>"; an absolute path or file URL
// anywhere else, an asset address whose name leads out of the folder, and a data URL that is
// still there (its media could not be stored, or it sits where no asset source is) become null.
// A text that begins with one "/" counts as a path, except the canvas's own "/assets/<file>".

#include <filesystem>
#include <string_view>

#include "canvas/model/snapshot_processor.hpp"
#include "platform/logger.hpp"
#include "replay/records_diff.hpp"

namespace tamsel::replay {

class CanvasReplayDiffSanitizer {
public:
    CanvasReplayDiffSanitizer(std::filesystem::path assetsFolder, canvas::SaveAssetFunction saveAsset,
                              platform::Logger logger = defaultLogger());

    void sanitize(TLDrawRecordsDiff& diff) const;
    void sanitize(TLDrawDiffRecord& record, std::string_view recordId) const;
    // Whether sanitizing the record whose JSON text this is could change it; false only when
    // certainly not, so that the record may be carried on as its text.
    bool mayChange(std::string_view recordText) const;

    static platform::Logger defaultLogger();

private:
    canvas::AssetSrcSanitizer sanitizer_;
    platform::Logger logger_;
    std::string assetsFolder_;  // absolute, without a trailing "/"
};

}  // namespace tamsel::replay

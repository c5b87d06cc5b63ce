#pragma once

// Files dragged onto the web view: a drag that carries files is taken from the web page, and on
// drop its images and videos are imported and placed where they were dropped. Other files are left
// out with a log line naming them; when nothing is left the page is still asked, with no files, and
// tells the person that only images and videos can be placed. Drags of anything but files (text,
// links) still reach the page. Main thread only.

#include <filesystem>
#include <memory>
#include <vector>

#include "canvas/bridge/media_insertion.hpp"
#include "platform/weak_self.hpp"

namespace tamsel::canvas {

class FileDrop {
public:
    explicit FileDrop(MediaInsertion& insertion) : insertion_(insertion) {}
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

    // Puts the drop target on the view; it lives as long as the view and calls this part only while
    // it exists.
    void attach(WebKitWebView* view);

    // A drop at `point` of the view: hands its images and videos, in order, to the insertion (none
    // when there are none).
    void drop(const std::vector<std::filesystem::path>& files, ViewPoint point);

private:
    MediaInsertion& insertion_;
    platform::WeakSelf<FileDrop> self_{this};
};

}  // namespace tamsel::canvas

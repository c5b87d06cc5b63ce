#pragma once

// What each toolbar popover offers, group by group: the target aspect ratio, the background mode,
// the drawing colour, the geometric shape, the services that did not fit in the toolbar, and the
// provider library's models that the Wavespeed service runs. Plain data, built from the handler
// and the model catalogue it gives; the widgets only draw it.

#include <string>
#include <vector>

#include "records/media_choices.hpp"
#include "records/api_service.hpp"
#include "records/preprocessing.hpp"
#include "ui/toolbar/toolbar_handlers.hpp"
#include "ui/toolbar/toolbar_popover_model.hpp"

namespace tamsel::ui {


// The seven ratios from the widest to the tallest: 21:9, 16:9, 4:3, 1:1, 4:5, 3:4, 9:16.
const std::vector<records::UserAspectRatio>& sortedAspectRatios();
// Transparent, white, black.
const std::vector<records::PreprocessingBackgroundMode>& sortedBackgroundModes();

// One library-generate choice per catalogue model the Wavespeed service can run, in catalogue
// order; a model whose outputs include a video is sent as a video model.
std::vector<ToolbarButtonModel> waveSpeedButtonModels(const ModelCatalogue& catalogue);

// A service's choices in the More popover: Wavespeed's catalogue models, or, for any other service,
// text, image, video, two- and three-frame transition as far as the handler supports them (the
// same order for every service, unlike the toolbar's groups).
std::vector<ToolbarButtonModel> moreServicesButtonModels(records::APIService service,
                                                         const ToolbarActionHandler& handler,
                                                         const ModelCatalogue& catalogue);

ToolbarPopoverViewModel aspectRatioPopoverModel();
ToolbarPopoverViewModel backgroundModePopoverModel();
ToolbarPopoverViewModel colorPickerPopoverModel();
ToolbarPopoverViewModel geoShapePopoverModel();
// One group per overflowing service that has a choice, titled with the service's name.
ToolbarPopoverViewModel moreServicesPopoverModel(const std::vector<records::APIService>& overflowServices,
                                                 const ToolbarActionHandler& handler,
                                                 const ModelCatalogue& catalogue);
// "WaveSpeed Models", a list of waveSpeedButtonModels().
ToolbarPopoverViewModel waveSpeedPopoverModel(const ModelCatalogue& catalogue);

}  // namespace tamsel::ui

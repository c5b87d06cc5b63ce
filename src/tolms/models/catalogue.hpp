#pragma once

// Every model type of the catalogue, for code that names them all (the registry, the facade's
// ready-made models).

#include "tolms/models/flux2.hpp"
#include "tolms/models/flux_kontext_pro.hpp"
#include "tolms/models/gemini2_5_flash.hpp"
#include "tolms/models/gpt_chat.hpp"
#include "tolms/models/gpt_image.hpp"
#include "tolms/models/kling3_0.hpp"
#include "tolms/models/nano_banana.hpp"
#include "tolms/models/runway_gen4_image.hpp"
#include "tolms/models/runway_gen4_video.hpp"
#include "tolms/models/seedance1_5_pro.hpp"
#include "tolms/models/seedream.hpp"
#include "tolms/models/sora2.hpp"
#include "tolms/models/veo3_1.hpp"
#include "tolms/models/vidu_q3.hpp"
#include "tolms/models/wan2_6.hpp"

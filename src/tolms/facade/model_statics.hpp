#pragma once

// Ready-made catalogue models under short names, for hosts that would rather not build the model
// values themselves:
//
//   auto run = tolms::Tolms::Models::veo3_1().generate(provider, input, options);
//
// Each function returns a copy of one value of its concrete type, so members that only that type
// has stay reachable. Each value is built on the first call of its own function (once, also when
// the first calls come from several threads; later calls take no lock) and never changes; a
// function never called builds nothing. GPT Image 1.5 has no ready-made value: build
// tolms::GPTImage1_5 or take it from ModelRegistry. These values are separate from the
// registry's.

#include "tolms/models/catalogue.hpp"

namespace tolms::Tolms::Models {

Veo3_1 veo3_1();
Veo3_1Fast veo3_1Fast();
Sora2 sora2();
Sora2Pro sora2Pro();
NanoBanana nanoBanana();
NanoBananaPro nanoBananaPro();
Gen4Turbo gen4Turbo();
Gen4Aleph gen4Aleph();
Kling3_0 kling3_0();
Kling3_0Pro kling3_0Pro();
Wan2_6 wan2_6();
ViduQ3 viduQ3();
Seedance1_5Pro seedance1_5Pro();
Gen4Image gen4Image();
Gen4ImageTurbo gen4ImageTurbo();
GPT4o gpt4o();
GPT4oMini gpt4oMini();
GPTImage1 gptImage1();
Gemini2_5Flash gemini2_5Flash();
Flux2Pro flux2Pro();
Flux2Turbo flux2Turbo();
Flux2Klein flux2Klein();
FluxKontextPro fluxKontextPro();
Seedream seedream();

}  // namespace tolms::Tolms::Models

#include "tolms/facade/model_statics.hpp"

namespace tolms::Tolms::Models {

namespace {

// One stored value per model type, built on first use under the language's one-time initialisation.
template <class M>
const M& stored() {
    static const M value;
    return value;
}

}  // namespace

Veo3_1 veo3_1() {
    return stored<Veo3_1>();
}
Veo3_1Fast veo3_1Fast() {
    return stored<Veo3_1Fast>();
}
Sora2 sora2() {
    return stored<Sora2>();
}
Sora2Pro sora2Pro() {
    return stored<Sora2Pro>();
}
NanoBanana nanoBanana() {
    return stored<NanoBanana>();
}
NanoBananaPro nanoBananaPro() {
    return stored<NanoBananaPro>();
}
Gen4Turbo gen4Turbo() {
    return stored<Gen4Turbo>();
}
Gen4Aleph gen4Aleph() {
    return stored<Gen4Aleph>();
}
Kling3_0 kling3_0() {
    return stored<Kling3_0>();
}
Kling3_0Pro kling3_0Pro() {
    return stored<Kling3_0Pro>();
}
Wan2_6 wan2_6() {
    return stored<Wan2_6>();
}
ViduQ3 viduQ3() {
    return stored<ViduQ3>();
}
Seedance1_5Pro seedance1_5Pro() {
    return stored<Seedance1_5Pro>();
}
Gen4Image gen4Image() {
    return stored<Gen4Image>();
}
Gen4ImageTurbo gen4ImageTurbo() {
    return stored<Gen4ImageTurbo>();
}
GPT4o gpt4o() {
    return stored<GPT4o>();
}
GPT4oMini gpt4oMini() {
    return stored<GPT4oMini>();
}
GPTImage1 gptImage1() {
    return stored<GPTImage1>();
}
Gemini2_5Flash gemini2_5Flash() {
    return stored<Gemini2_5Flash>();
}
Flux2Pro flux2Pro() {
    return stored<Flux2Pro>();
}
Flux2Turbo flux2Turbo() {
    return stored<Flux2Turbo>();
}
Flux2Klein flux2Klein() {
    return stored<Flux2Klein>();
}
FluxKontextPro fluxKontextPro() {
    return stored<FluxKontextPro>();
}
Seedream seedream() {
    return stored<Seedream>();
}

}  // namespace tolms::Tolms::Models

// ALSA is loaded when an ALSA output is first opened, not when the program starts: a program that
// writes to a file or to no device (a command-line tool, most tests) need not map and relocate
// it. The functions of alsa-lib that the ALSA output and the program's probe of the default
// device call are defined here, each forwarding to the loaded library; callers use them as
// declared in asoundlib.h.
//
// A system without alsa-lib reports it when the output is opened: alsaLibraryLoaded() gives the
// loader's reason, which the output factory passes on as the device's error.
//
// Threads: any thread; the library is loaded once.
#include "platform/audio/AlsaLoader.h"

#include <alsa/asoundlib.h>

#include <string>

#include "platform/foundation/RuntimeLibrary.h"

namespace platform::audio::alsaload {

namespace {

// alsa-lib's ABI, version 2 since 2002.
const RuntimeLibrary& alsaLibrary() {
    static const RuntimeLibrary library("libasound.so.2", "no sound card can be opened");
    return library;
}

}  // namespace

bool alsaLibraryLoaded(std::string& why) {
    if (alsaLibrary().loaded()) return true;
    why = alsaLibrary().error();
    return false;
}

}  // namespace platform::audio::alsaload

#define TONARIC_ALSA_FORWARD(ret, name, params, args) \
    TONARIC_FORWARD_TO_LIBRARY(platform::audio::alsaload::alsaLibrary(), ret, name, params, args)

TONARIC_ALSA_FORWARD(const char*, snd_strerror, (int errnum), (errnum))
TONARIC_ALSA_FORWARD(int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler))
TONARIC_ALSA_FORWARD(int, snd_pcm_open, (snd_pcm_t * *pcm, const char* name, snd_pcm_stream_t stream, int mode),
                     (pcm, name, stream, mode))
TONARIC_ALSA_FORWARD(int, snd_pcm_close, (snd_pcm_t * pcm), (pcm))
TONARIC_ALSA_FORWARD(int, snd_pcm_prepare, (snd_pcm_t * pcm), (pcm))
TONARIC_ALSA_FORWARD(int, snd_pcm_drop, (snd_pcm_t * pcm), (pcm))
TONARIC_ALSA_FORWARD(int, snd_pcm_recover, (snd_pcm_t * pcm, int err, int silent), (pcm, err, silent))
TONARIC_ALSA_FORWARD(snd_pcm_sframes_t, snd_pcm_writei, (snd_pcm_t * pcm, const void* buffer, snd_pcm_uframes_t size),
                     (pcm, buffer, size))
TONARIC_ALSA_FORWARD(size_t, snd_pcm_hw_params_sizeof, (void), ())
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params, (snd_pcm_t * pcm, snd_pcm_hw_params_t* params), (pcm, params))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_any, (snd_pcm_t * pcm, snd_pcm_hw_params_t* params), (pcm, params))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_access,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, snd_pcm_access_t access), (pcm, params, access))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_format,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, snd_pcm_format_t val), (pcm, params, val))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_channels, (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, unsigned int val),
                     (pcm, params, val))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_channels_near,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, unsigned int* val), (pcm, params, val))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_rate,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, unsigned int val, int dir), (pcm, params, val, dir))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_rate_near,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, unsigned int* val, int* dir), (pcm, params, val, dir))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_period_size_near,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, snd_pcm_uframes_t* val, int* dir),
                     (pcm, params, val, dir))
TONARIC_ALSA_FORWARD(int, snd_pcm_hw_params_set_buffer_size_near,
                     (snd_pcm_t * pcm, snd_pcm_hw_params_t* params, snd_pcm_uframes_t* val), (pcm, params, val))
TONARIC_ALSA_FORWARD(size_t, snd_pcm_info_sizeof, (void), ())
TONARIC_ALSA_FORWARD(int, snd_pcm_info, (snd_pcm_t * pcm, snd_pcm_info_t* info), (pcm, info))
TONARIC_ALSA_FORWARD(int, snd_pcm_info_get_card, (const snd_pcm_info_t* obj), (obj))
TONARIC_ALSA_FORWARD(int, snd_card_get_name, (int card, char** name), (card, name))
TONARIC_ALSA_FORWARD(int, snd_ctl_open, (snd_ctl_t * *ctl, const char* name, int mode), (ctl, name, mode))
TONARIC_ALSA_FORWARD(int, snd_ctl_close, (snd_ctl_t * ctl), (ctl))
TONARIC_ALSA_FORWARD(size_t, snd_ctl_card_info_sizeof, (void), ())
TONARIC_ALSA_FORWARD(int, snd_ctl_card_info, (snd_ctl_t * ctl, snd_ctl_card_info_t* info), (ctl, info))
TONARIC_ALSA_FORWARD(const char*, snd_ctl_card_info_get_driver, (const snd_ctl_card_info_t* obj), (obj))

#undef TONARIC_ALSA_FORWARD

/*
 * Finds the sound devices present and picks the ones a run will use. listDevices silences ALSA's
 * error printing, then asks through askServer for a listing. That listing comes from the
 * PulseAudio server when it answers, or else from the first RtAudio API that reports any device.
 * DeviceList's lookups choose defaults, match a user's index, id or name, and pair outputs with
 * their monitors. choose turns a failed lookup into an error that offers near names or points to a
 * monitor, and chooseRate settles a rate both devices accept.
 */
#include "audiodevice/devices.h"

#include "audiodevice/askserver.h"
#include "audiodevice/pulse.h"
#include "audiodevice/rtaudioapi.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace audiodevice {

namespace {

// Matches ALSA's error-handler signature and prints nothing.
void silent(const char *, int, const char *, int, const char *, ...) {}

} // namespace

// Wraps name in double quotes, escaping quotes and backslashes and writing control bytes as \xNN:
// a tab becomes \x09. The five-byte buffer fits those four characters and the terminator.
std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

void quietSoundLibraries()
{
    // The handler is installed once per process, however many threads call this.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&silent); });
}

// A device flagged as default output wins; failing that, the first with any output channel; null
// when no device has one.
const Device *DeviceList::defaultOutput() const
{
    for (const Device &device : devices)
        if (device.defaultOutput)
            return &device;
    for (const Device &device : devices)
        if (device.outputChannels > 0)
            return &device;
    return nullptr;
}

const Device *DeviceList::defaultInput() const
{
    for (const Device &device : devices)
        if (device.defaultInput)
            return &device;
    for (const Device &device : devices)
        if (device.inputChannels > 0)
            return &device;
    return nullptr;
}

const Device *DeviceList::find(const std::string &indexOrName) const
{
    // A string of digits only is matched against indexes alone, so "2" finds the device with index
    // 2 even if another is named "2". Other strings try an exact id, then an exact name, then the
    // first name they begin, case-sensitively and in list order.
    if (!indexOrName.empty() && indexOrName.find_first_not_of("0123456789") == std::string::npos) {
        for (const Device &device : devices)
            if (std::to_string(device.index) == indexOrName)
                return &device;
        return nullptr;
    }
    for (const Device &device : devices)
        if (!device.id.empty() && device.id == indexOrName)
            return &device;
    for (const Device &device : devices)
        if (device.name == indexOrName)
            return &device;
    for (const Device &device : devices)
        if (!indexOrName.empty() && device.name.compare(0, indexOrName.size(), indexOrName) == 0)
            return &device;
    return nullptr;
}

const Device *DeviceList::monitorOf(const Device &output) const
{
    // The monitor is the input-capable device whose id equals the output's monitor field; an
    // output with an empty monitor field matches nothing.
    for (const Device &device : devices)
        if (!output.monitor.empty() && device.id == output.monitor && device.inputChannels > 0)
            return &device;
    return nullptr;
}

namespace {

std::string lowered(const std::string &text)
{
    std::string low = text;
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return low;
}

// Levenshtein's distance: the fewest insertions, deletions and substitutions from one to the other.
std::size_t edits(const std::string &from, const std::string &to)
{
    // Keeps one row of the distance table: row[j] is the distance from the first i characters of
    // from to the first j of to, and diagonal holds the previous row's row[j - 1]. From "kitten"
    // to "sitting" this gives 3.
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"": names offered in a sentence.
std::string offered(const std::vector<std::string> &names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + quoted(names[i]);
    return text;
}

} // namespace

std::vector<std::string> closestNames(const std::vector<std::string> &names, const std::string &wanted)
{
    constexpr std::size_t kMostOffered = 3, kLeastWhole = 3, kFewestEdits = 2;
    const std::string low = lowered(wanted);
    // Allows at least two edits, or a third of the wanted name's length: "headphones" allows 3. A
    // name containing wanted text of three or more characters is also kept at any distance; all
    // comparisons are in lower case.
    const std::size_t most = std::max(kFewestEdits, low.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string &name : names) {
        const std::string candidate = lowered(name);
        const std::size_t distance = edits(low, candidate);
        if (distance <= most || (low.size() >= kLeastWhole && candidate.find(low) != std::string::npos))
            near.emplace_back(distance, name);
    }
    // Stable, so names equally near keep the device list's order before the first three are taken.
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> closest;
    for (std::size_t i = 0; i < near.size() && i < kMostOffered; ++i)
        closest.push_back(near[i].second);
    return closest;
}

const Device &choose(const DeviceList &devices, const std::string &wanted, bool output)
{
    const char *kind = output ? "output" : "input";
    const Device *device =
        wanted.empty() ? (output ? devices.defaultOutput() : devices.defaultInput()) : devices.find(wanted);
    // With no device found: an empty api means nothing was listed at all, an empty wish means no
    // default exists, and otherwise the error offers up to three close names.
    if (!device) {
        if (devices.api.empty())
            throw DeviceError("no sound system answers: there is no audio device");
        if (wanted.empty())
            throw DeviceError(std::string("there is no default audio ") + kind);
        std::vector<std::string> names;
        for (const Device &each : devices.devices)
            names.push_back(each.name);
        const std::vector<std::string> closest = closestNames(names, wanted);
        throw DeviceError("there is no audio device " + quoted(wanted) +
                          (closest.empty()        ? std::string()
                           : closest.size() == 1 ? "; the closest name is " + offered(closest)
                                                 : "; the closest names are " + offered(closest)));
    }
    // A device with no channels in the asked direction is refused. Asked for an input, an output
    // that has a monitor names that monitor; asked for an output, a device that is some output's
    // monitor names that output.
    if ((output ? device->outputChannels : device->inputChannels) < 1) {
        // An output and the monitor that hears it are easily taken for each other.
        if (const Device *monitor = output ? nullptr : devices.monitorOf(*device))
            throw DeviceError(quoted(device->name) + " has no input; its monitor is " + quoted(monitor->name));
        for (const Device &each : devices.devices)
            if (output && !device->id.empty() && each.monitor == device->id && each.outputChannels > 0)
                throw DeviceError(quoted(device->name) + " has no output; it is the monitor of " +
                                  quoted(each.name));
        throw DeviceError(quoted(device->name) + " has no " + kind);
    }
    return *device;
}

int chooseRate(const Device &output, const Device &input, int wanted)
{
    // An empty rate list counts as taking any rate. The wanted rate stands only when both devices
    // take it; otherwise the output's preferred rate is returned.
    const auto takes = [wanted](const Device &device) {
        return device.rates.empty() || std::find(device.rates.begin(), device.rates.end(), wanted) != device.rates.end();
    };
    return takes(output) && takes(input) ? wanted : output.preferredRate;
}

namespace {

DeviceList listNow()
{
    // One listing at a time: RtAudio's back ends keep what they found in
    // shared state, and two at once give each other's (or a stale) answer.
    static std::mutex listing;
    const std::lock_guard<std::mutex> lock(listing);
    // A PulseAudio listing, when the server answers, is used as it is, and RtAudio is not asked.
    if (std::optional<DeviceList> served = pulse::listDevices())
        return *served;
    DeviceList list;
    for (const RtAudio::Api api : preferredApis()) {
        if (api == RtAudio::LINUX_PULSE)
            continue; // no server answered above
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            // The first API reporting any device supplies the whole list, even if none of its
            // devices probes; an API that reports none, or throws, passes to the next.
            const unsigned count = audio.getDeviceCount();
            if (count == 0)
                continue;
            list.api = RtAudio::getApiName(api);
            const unsigned defaultOutput = audio.getDefaultOutputDevice();
            const unsigned defaultInput = audio.getDefaultInputDevice();
            for (unsigned i = 0; i < count; ++i) {
                const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
                if (!info.probed)
                    continue;
                Device device;
                // The RtAudio index is what find compares a digit string against.
                device.index = static_cast<int>(i);
                device.name = info.name;
                device.outputChannels = static_cast<int>(info.outputChannels);
                device.inputChannels = static_cast<int>(info.inputChannels);
                for (const unsigned rate : info.sampleRates)
                    device.rates.push_back(static_cast<int>(rate));
                device.preferredRate = static_cast<int>(info.preferredSampleRate);
                // A default flag is set only when the device has channels in that direction.
                device.defaultOutput = i == defaultOutput && info.outputChannels > 0;
                device.defaultInput = i == defaultInput && info.inputChannels > 0;
                list.devices.push_back(device);
            }
            return list;
        } catch (const RtAudioError &) {
            continue; // this API has no working back end here: try the next
        }
    }
    // With no API answering, the list has an empty api, which choose reports as no sound system.
    return list;
}

} // namespace

DeviceList listDevices()
{
    quietSoundLibraries();
    return askServer<DeviceList>(&listNow, [](DeviceList) {});
}

} // namespace audiodevice

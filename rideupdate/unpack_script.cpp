#include "rideupdate/unpack_script.h"

#include "common/textio.h"

std::string ArchiveBaseName(std::string_view address)
{
    size_t slash = address.rfind('/');
    std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
    size_t ext = name.find(".rar");
    if (ext == std::string_view::npos)
        ext = name.size();
    size_t start = ext >= 7 ? ext - 7 : 0;
    return std::string(name.substr(start, ext - start));
}

std::string UnpackScriptText(const std::vector<std::string>& downloadList, const std::string& programDir)
{
    std::string script;
    for (const std::string& address : downloadList) {
        std::string name = ArchiveBaseName(address);
        const std::string archive = ShellQuote("tracks/" + name + ".rar");
        const std::string part = ShellQuote("tracks/" + name + ".gpx.part");
        // Only the member's data is taken, never the member itself: an
        // archive's symlink or device cannot land in tracks/ (a symlink has
        // no data, leaves an empty part and is refused). The part file then
        // replaces an older track of the same name in one rename.
        script += "rm -f " + part + "\n";
        script += "bsdtar -x -O -f " + archive + " " + ShellQuote(name + ".gpx") + " > " + part + " && [ -s " + part
                  + " ] && mv -f " + part + " " + ShellQuote("tracks/" + name + ".gpx") + "\n";
        script += "rm -f " + part + " " + archive + "\n";
    }
    script += ShellQuote(programDir + "/trackbase") + "\n";
    // A session of its own keeps the viewer running after the script and its
    // terminal have gone.
    script += "setsid -f " + ShellQuote(programDir + "/ridemap") + " </dev/null\n";
    // The site's script is optional.
    script += "if [ -f './mrvcov.sh' ]; then sh './mrvcov.sh'; fi\n";
    return script;
}

void WriteUnpackScript(const std::vector<std::string>& downloadList, const std::string& programDir)
{
    AtomicFileWriter file(kUnpackScriptName);
    file.Write(UnpackScriptText(downloadList, programDir));
    file.Commit();
}

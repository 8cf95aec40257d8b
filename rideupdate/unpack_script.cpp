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
        // The extracted track replaces an older one of the same name.
        script += "bsdtar -x -f " + ShellQuote("tracks/" + name + ".rar") + " -C 'tracks' " + ShellQuote(name + ".gpx")
                  + "\n";
        script += "rm -f " + ShellQuote("tracks/" + name + ".rar") + "\n";
    }
    script += ShellQuote(programDir + "/trackbase") + "\n";
    // A session of its own keeps the viewer running after the script and its
    // terminal have gone.
    script += "setsid -f " + ShellQuote(programDir + "/ridemap") + " </dev/null\n";
    script += "sh './mrvcov.sh'\n";
    return script;
}

void WriteUnpackScript(const std::vector<std::string>& downloadList, const std::string& programDir)
{
    AtomicFileWriter file(kUnpackScriptName);
    file.Write(UnpackScriptText(downloadList, programDir));
    file.Commit();
}

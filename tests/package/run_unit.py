#!/usr/bin/python3
"""Runs a systemd service's ExecStart as systemd would, where PID 1 is no
systemd: as the unit's User=, Group= and SupplementaryGroups=, with its
Environment= and EnvironmentFile=, in its WorkingDirectory=, with its
StateDirectory= made for that user, its UMask= and NoNewPrivileges=, and the
environment systemd gives a system service (no DISPLAY, no language).

    run_unit.py UNIT ROOT

UNIT is the unit file; ROOT the tree the package was unpacked into: the
command's /usr/... runs from ROOT/usr/..., everything else (the user, the
environment file, the directories) is the system's, which the caller has set
up in a mount namespace of its own. Execs the command, so its status and its
signals are the caller's.
"""
import ctypes
import grp
import os
import pwd
import re
import shlex
import sys


def service_section(path):
    """The [Service] keys, each a list of its values in order."""
    keys, section = {}, None
    with open(path) as unit:
        for line in unit:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("["):
                section = line.strip("[]")
                continue
            if section == "Service":
                key, _, value = line.partition("=")
                keys.setdefault(key.strip(), []).append(value.strip())
    return keys


def environment_file(path, env):
    """KEY=VALUE lines, as systemd reads them (quotes removed)."""
    with open(path) as lines:
        for line in lines:
            line = line.strip()
            if not line or line[0] in "#;" or "=" not in line:
                continue
            key, _, value = line.partition("=")
            words = shlex.split(value) if value else [""]
            env[key.strip()] = " ".join(words)


def expand(command, env):
    """${VAR} is one word; $VAR splits into words on white space."""
    words = []
    for word in shlex.split(command):
        whole = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if whole:
            words.extend(env.get(whole.group(1), "").split())
            continue
        words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}",
                            lambda m: env.get(m.group(1), ""), word))
    return words


def main():
    unit, root = sys.argv[1], sys.argv[2]
    keys = service_section(unit)
    one = lambda key, default=None: keys.get(key, [default])[-1]

    user = pwd.getpwnam(one("User"))
    gid = grp.getgrnam(one("Group")).gr_gid if one("Group") else user.pw_gid
    # The user's own groups, as initgroups() gives them, and the unit's.
    groups = os.getgrouplist(user.pw_name, gid)
    groups += [grp.getgrnam(g).gr_gid for v in keys.get("SupplementaryGroups", []) for g in v.split()]

    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin", "HOME": user.pw_dir,
           "USER": user.pw_name, "LOGNAME": user.pw_name, "SHELL": user.pw_shell}
    for value in keys.get("Environment", []):
        for assignment in shlex.split(value):
            key, _, val = assignment.partition("=")
            env[key] = val
    for value in keys.get("EnvironmentFile", []):
        optional = value.startswith("-")
        path = value.lstrip("-")
        if os.path.exists(path) or not optional:
            environment_file(path, env)

    for name in keys.get("StateDirectory", []):
        path = "/var/lib/" + name
        os.makedirs(path, mode=0o755, exist_ok=True)
        os.chown(path, user.pw_uid, gid)
        env["STATE_DIRECTORY"] = path

    command = expand(one("ExecStart"), env)
    program = command[0].lstrip("-@:+!")
    if program.startswith("/usr/"):
        program = root + program

    os.chdir(one("WorkingDirectory", "/"))
    os.umask(int(one("UMask", "0022"), 8))
    os.setgroups(groups)
    os.setgid(gid)
    os.setuid(user.pw_uid)
    if one("NoNewPrivileges") in ("yes", "true", "1"):
        PR_SET_NO_NEW_PRIVS = 38
        if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
            sys.exit("run_unit.py: prctl(PR_SET_NO_NEW_PRIVS) failed")
    os.execve(program, [command[0].lstrip("-@:+!")] + command[1:], env)


if __name__ == "__main__":
    main()

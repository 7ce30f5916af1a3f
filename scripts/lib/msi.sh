# The Windows installer: qvsetup-VERSION-win64.msi from a folder laid out as the zip is
# (packaging/windows/qvsetup.wxs), made by wixl and finished by msibuild. Sourced by
# scripts/package and by the test that builds a second version of it.
# shellcheck shell=bash

# What wixl cannot write, set afterwards. The product (Programs and Features) and the Start-menu
# folder; the program's entry in it as the Linux menu names it, with the name its window and its
# About box give it; the guide beside it; the support contact and the comment of Programs and
# Features (the site and the telephone are in packaging/windows/qvsetup.wxs). wixl also writes the
# folder's RemoveFolder against the component's own folder, which would leave the empty
# Start-menu folder behind: that row is put right too.
QV_MSI_PRODUCT_NAME="Quorvan 打印机设置程序"
QV_MSI_MENU_FOLDER=$QV_MSI_PRODUCT_NAME
QV_MSI_SHORTCUT_NAME="Quorvan 打印机设置程序（专用设置程序）"
QV_MSI_GUIDE_NAME="使用说明"
QV_MSI_CONTACT="Quorvan 客户服务"
QV_MSI_COMMENTS="设置 Quorvan 票据和发票打印机"
QV_MSI_DOWNGRADE="已经安装了更新版本的 Quorvan 打印机设置程序，不能安装这个较旧的版本。如需换回旧版本，请先在“程序和功能”里卸载新版本。"
# The product family of every version (packaging/windows/qvsetup.wxs); never change it.
QV_MSI_UPGRADE_CODE=402F9E91-0819-4BEA-9CC4-992A9988A4F8

# The ProductCode of VERSION: the same for every build of one version, another for each version.
qv_msi_product_code() {  # VERSION
  /usr/bin/python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "qvsetup " + sys.argv[2] + " win64")).upper())' \
    "$QV_MSI_UPGRADE_CODE" "$1"
}

# Builds OUTPUT from STAGE (qvsetup.exe, qvset.exe, README.zh_CN.txt of the MSI, LICENSE.txt,
# THIRD-PARTY-NOTICES.txt, docs/json.html, docs/guide/). Says what failed on stderr and returns
# non-zero.
qv_msi() {  # STAGE VERSION OUTPUT
  local stage=$1 version=$2 output=$3 work status=0
  work=$(mktemp -d) || return 1
  _qv_msi "$stage" "$version" "$output" "$work" || status=1
  rm -rf "$work"
  [ "$status" -eq 0 ] || rm -f "$output"
  return "$status"
}

_qv_msi() {
  local stage=$1 version=$2 output=$3 work=$4 wxs=$QV_ROOT/packaging/windows/qvsetup.wxs
  local f
  for f in qvsetup.exe qvset.exe README.zh_CN.txt LICENSE.txt THIRD-PARTY-NOTICES.txt docs/json.html docs/guide/index.html; do
    [ -f "$stage/$f" ] || { echo "msi: $stage/$f is missing" >&2; return 1; }
  done
  # The guide's pages and pictures, one component each, found by wixl-heat.
  (cd "$stage/docs/guide" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) |
    wixl-heat --prefix "" --directory-ref GUIDEDIR --component-group guide --var var.GuideDir --win64 \
      >"$work/guide.wxs" || { echo "msi: wixl-heat failed" >&2; return 1; }
  # The program's icon with its 48 and 256 images.
  cmake -DCONVERT="$(command -v convert)" -DSOURCE="$QV_ROOT/resources/icons/qv.ico" -DOUTPUT="$work/icon" \
    -P "$QV_ROOT/packaging/icon.cmake" >&2 || { echo "msi: the icon could not be made" >&2; return 1; }
  # wixl takes only relative source paths: a link in the work folder stands for the stage.
  ln -s "$(realpath "$stage")" "$work/stage" || return 1
  (cd "$work" && wixl --arch x64 -D Version="$version" -D ProductCode="$(qv_msi_product_code "$version")" \
     -D Win64=yes -D StageDir=stage -D GuideDir=stage/docs/guide -D IconFile=icon/qvsetup.ico \
     -o out.msi "$wxs" guide.wxs) >"$work/wixl.log" 2>&1 && mv "$work/out.msi" "$output" ||
    { cat "$work/wixl.log" >&2; echo "msi: wixl failed" >&2; return 1; }

  # The database's strings in GBK, so that the Chinese names can be stored at all.
  printf '\r\n\r\n936\t_ForceCodepage\r\n' >"$work/_ForceCodepage.idt"
  msibuild "$output" -i "$work/_ForceCodepage.idt" || { echo "msi: msibuild could not set code page 936" >&2; return 1; }
  # wixl says English (1033) in the summary whatever the package's language; a new package code with it.
  msibuild "$output" -s "qvsetup $version" "Quorvan" "x64;2052" \
    "{$(/usr/bin/python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')}" ||
    { echo "msi: msibuild could not write the summary" >&2; return 1; }
  _qv_msi_sql "$output" \
    "UPDATE \`Property\` SET \`Value\` = '$QV_MSI_PRODUCT_NAME' WHERE \`Property\` = 'ProductName'" \
    "UPDATE \`Property\` SET \`Value\` = '$QV_MSI_CONTACT' WHERE \`Property\` = 'ARPCONTACT'" \
    "UPDATE \`Property\` SET \`Value\` = '$QV_MSI_COMMENTS' WHERE \`Property\` = 'ARPCOMMENTS'" \
    "UPDATE \`Directory\` SET \`DefaultDir\` = 'QVSETUP|$QV_MSI_MENU_FOLDER' WHERE \`Directory\` = 'MENUDIR'" \
    "UPDATE \`Shortcut\` SET \`Name\` = 'QVSETUP|$QV_MSI_SHORTCUT_NAME' WHERE \`Shortcut\` = 'qvsetup'" \
    "UPDATE \`Shortcut\` SET \`Name\` = 'GUIDE|$QV_MSI_GUIDE_NAME' WHERE \`Shortcut\` = 'guide'" \
    "UPDATE \`RemoveFile\` SET \`DirProperty\` = 'MENUDIR' WHERE \`FileKey\` = 'MENUDIR'" \
    "UPDATE \`LaunchCondition\` SET \`Description\` = '$QV_MSI_DOWNGRADE' WHERE \`Condition\` = 'NOT WIX_DOWNGRADE_DETECTED'" ||
    return 1
  _qv_msi_path "$output" "$work" || return 1
  # Where it is and its readme, for Programs and Features: the installation folder is known once
  # the costs are final; RegisterProduct writes both later. wixl writes such an action deferred.
  _qv_msi_sql "$output" \
    "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('SetARPINSTALLLOCATION', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')" \
    "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('SetARPREADME', 51, 'ARPREADME', '[INSTALLDIR]README.zh_CN.txt')" \
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('SetARPINSTALLLOCATION', 1010)" \
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('SetARPREADME', 1011)"
}

_qv_msi_sql() {  # MSI QUERY...
  local msi=$1 query
  shift
  for query in "$@"; do
    msibuild "$msi" -q "$query" || { echo "msi: msibuild failed: $query" >&2; return 1; }
  done
}

# qvset.exe on the system PATH: Windows Installer appends the folder to PATH ([~] stands for
# the value as it is) and takes exactly that part out again on removal, so the rest of PATH is
# never touched. wixl has no element for it; the Environment table is added here.
_qv_msi_path() {  # MSI WORK
  local msi=$1 work=$2
  printf 'Environment\tName\tValue\tComponent_\r\ns72\tl255\tL255\ts72\r\nEnvironment\tEnvironment\r\nPATH\t=-*PATH\t[~];[INSTALLDIR]\tqvset.exe\r\n' \
    >"$work/Environment.idt"
  msibuild "$msi" -i "$work/Environment.idt" || { echo "msi: msibuild could not add the Environment table" >&2; return 1; }
  _qv_msi_sql "$msi" \
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
    "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
}

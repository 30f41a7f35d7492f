"""The server dashboard's routes of the end-to-end fake Seafile server:
system information, the four statistics series and the devices.

A server whose features lack "seafile-pro" behaves as the Community Edition:
statistics are a Professional Edition feature there, and every statistics
call answers 404 "Events not enabled.". A Professional Edition server holds
statistics for the 90 days up to today (UTC) and answers each series with
one row per day of the asked window that falls inside them."""
import datetime

from fake_seafile import AREA_ROUTES, AREA_SEEDS, NO_ROUTE, HttpError, api_error

SYSINFO = "/api/v2.1/admin/sysinfo/"
STATISTICS = "/api/v2.1/admin/statistics/"
DEVICES = "/api/v2.1/admin/devices/"
STATS_DAYS = 90
DEVICE_COUNT = 30
GB = 1_000_000_000
WINDOW_FORMAT = "%Y-%m-%d %H:%M:%S"


def is_pro(fake):
    return "seafile-pro" in fake.features


def seed(fake):
    fake.devices = []
    platforms = ("linux", "windows", "mac", "android", "ios")
    for i in range(1, DEVICE_COUNT + 1):
        local = sorted(fake.users)[i % len(fake.users)].split("@")[0]
        user = next(e for e in fake.users if e.startswith(local + "@"))
        platform = platforms[i % len(platforms)]
        fake.devices.append({
            "user": user,
            "user_name": fake.users[user]["name"],
            "platform": platform,
            "device_id": f"{i:040x}",
            "device_name": f"{platform}-{i:02d}",
            "client_version": f"9.0.{i % 7}",
            "last_accessed": None if i % 10 == 0 else f"2026-12-{1 + i % 16:02d}T09:{i:02d}:00+00:00",
            "last_login_ip": f"10.0.0.{i}",
            "is_desktop_client": platform in ("linux", "windows", "mac"),
        })


def sysinfo(fake):
    users = fake.users.values()
    pro = is_pro(fake)
    return {
        "users_count": len(fake.users),
        "active_users_count": sum(1 for u in users if u["is_active"]),
        "repos_count": len(fake.libraries),
        "total_files_count": 48213,
        "groups_count": len(fake.groups),
        "total_storage": 62_500_000_000,
        "total_devices_count": len(getattr(fake, "devices", [])),
        "current_connected_devices_count": 4,
        "is_pro": pro,
        "with_license": pro,
        "license_expiration": "2027-12-31" if pro else "",
        "license_maxusers": 100 if pro else None,
        "license_to": "Palvoria Teszt Kft." if pro else "",
        "multi_tenancy_enabled": False,
    }


def _window(query):
    try:
        start = datetime.datetime.strptime(query["start"][0], WINDOW_FORMAT).date()
        end = datetime.datetime.strptime(query["end"][0], WINDOW_FORMAT).date()
    except (KeyError, ValueError):
        raise api_error(400, "start or end date invalid.")
    today = datetime.datetime.now(datetime.timezone.utc).date()
    first = today - datetime.timedelta(days=STATS_DAYS - 1)
    days = []
    day = start + datetime.timedelta(days=1)
    while day <= end:
        if first <= day <= today:
            days.append(day)
        day += datetime.timedelta(days=1)
    return days


def _row(series, day):
    n = day.toordinal()
    stamp = f"{day.isoformat()}T00:00:00+00:00"
    if series == "total-storage":
        return {"datetime": stamp, "total_storage": 40 * GB + (n % 1000) * 25_000_000}
    if series == "active-users":
        return {"datetime": stamp, "count": 5 + (n * 7) % 11}
    if series == "file-operations":
        return {"datetime": stamp, "added": (n * 3) % 7, "visited": 10 + (n * 13) % 20,
                "deleted": n % 3, "modified": (n * 5) % 4}
    return {"datetime": stamp,
            "web-file-upload": 1_000_000 * (n % 5 + 1), "web-file-download": 2_500_000 * (n % 3 + 1),
            "sync-file-upload": 800_000 * (n % 4), "sync-file-download": 1_200_000 * (n % 6),
            "link-file-upload": 0, "link-file-download": 300_000 * (n % 2)}


def statistics(fake, series, query):
    if series not in ("total-storage", "active-users", "file-operations", "system-traffic"):
        return NO_ROUTE
    if not is_pro(fake):
        raise HttpError(404, {"error_msg": "Events not enabled."})
    return [_row(series, day) for day in _window(query)]


def devices(fake, query):
    try:
        page = int(query.get("page", ["1"])[0])
        per_page = int(query.get("per_page", ["50"])[0])
    except ValueError:
        raise api_error(400, "page invalid.")
    page, per_page = max(page, 1), max(per_page, 1)
    chunk = getattr(fake, "devices", [])[(page - 1) * per_page:page * per_page]
    return {"devices": chunk,
            "page_info": {"has_next_page": page * per_page < len(getattr(fake, "devices", [])), "current_page": page}}


def route(fake, method, path, query, form, account):
    if method != "GET":
        return NO_ROUTE
    if path == SYSINFO:
        return sysinfo(fake)
    if path.startswith(STATISTICS) and path.endswith("/"):
        return statistics(fake, path[len(STATISTICS):-1], query)
    if path == DEVICES:
        return devices(fake, query)
    return NO_ROUTE


AREA_SEEDS.append(seed)
AREA_ROUTES.append(route)

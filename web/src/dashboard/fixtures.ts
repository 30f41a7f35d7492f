import type { DashboardSeries, Device, DevicePage, SysInfo } from "./api";

export function sysInfo(over: Partial<SysInfo> = {}): SysInfo {
  return {
    usersCount: 120,
    activeUsersCount: 97,
    reposCount: 300,
    totalFilesCount: 45000,
    groupsCount: 12,
    totalStorage: 500_000_000_000,
    totalDevicesCount: 40,
    currentConnectedDevicesCount: 7,
    isPro: true,
    withLicense: true,
    licenseExpiration: "2027-01-31",
    licenseMaxusers: 500,
    licenseTo: "Example Ltd.",
    ...over,
  };
}

const day = (i: number) => `2026-12-${String(i + 1).padStart(2, "0")} 00:00:00`;

/** A reply whose every series has `rows` rows; `seed` tells replies apart. */
export function seriesReply(rows = 3, seed = 1): DashboardSeries {
  const idx = Array.from({ length: rows }, (_, i) => i);
  return {
    storage: { data: idx.map((i) => ({ datetime: day(i), totalStorage: seed * 1e9 + i * 1e8 })), error: null },
    activeUsers: { data: idx.map((i) => ({ datetime: day(i), count: seed + i })), error: null },
    fileOperations: {
      data: idx.map((i) => ({ datetime: day(i), added: seed, visited: 10, deleted: 1, modified: 2 })),
      error: null,
    },
    traffic: {
      data: idx.map((i) => ({
        datetime: day(i),
        webUp: 1000 * seed,
        webDown: 2000,
        syncUp: 300,
        syncDown: 400,
        linkUp: 0,
        linkDown: 50,
      })),
      error: null,
    },
  };
}

export function device(i: number, over: Partial<Device> = {}): Device {
  return {
    deviceName: `dev-${i}`,
    platform: "linux",
    clientVersion: "9.0.4",
    user: `user${i}@example.com`,
    userName: `User ${i}`,
    lastAccessed: "2026-12-15T08:30:00+00:00",
    lastLoginIp: "10.0.0.1",
    isDesktopClient: true,
    ...over,
  };
}

export function devicePage(devices: Device[], currentPage = 1, hasNextPage = false): DevicePage {
  return { devices, currentPage, hasNextPage };
}

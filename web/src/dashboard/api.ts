import { invoke } from "../ipc";

/** The server's figures; numbers are null where the server gave none. */
export interface SysInfo {
  usersCount: number | null;
  activeUsersCount: number | null;
  reposCount: number | null;
  totalFilesCount: number | null;
  groupsCount: number | null;
  totalStorage: number | null;
  totalDevicesCount: number | null;
  currentConnectedDevicesCount: number | null;
  isPro: boolean;
  withLicense: boolean;
  licenseExpiration: string;
  licenseMaxusers: number | null;
  licenseTo: string;
}

export interface StorageRow {
  datetime: string;
  totalStorage: number;
}
export interface ActiveUsersRow {
  datetime: string;
  count: number;
}
export interface FileOpsRow {
  datetime: string;
  added: number;
  visited: number;
  deleted: number;
  modified: number;
}
export interface TrafficRow {
  datetime: string;
  webUp: number;
  webDown: number;
  syncUp: number;
  syncDown: number;
  linkUp: number;
  linkDown: number;
}

/** Exactly one of the two is null: the rows, or the error code of the failed request. */
export interface SeriesPart<Row> {
  data: Row[] | null;
  error: string | null;
}

export interface DashboardSeries {
  storage: SeriesPart<StorageRow>;
  activeUsers: SeriesPart<ActiveUsersRow>;
  fileOperations: SeriesPart<FileOpsRow>;
  traffic: SeriesPart<TrafficRow>;
}

export interface Device {
  deviceName: string;
  platform: string;
  clientVersion: string;
  user: string;
  userName: string;
  lastAccessed: string | null;
  lastLoginIp: string;
  isDesktopClient: boolean;
}

export interface DevicePage {
  devices: Device[];
  hasNextPage: boolean;
  currentPage: number;
}

export function dashboardOverview(): Promise<SysInfo> {
  return invoke<SysInfo>("dashboard_overview");
}

export function dashboardSeries(rangeDays: number): Promise<DashboardSeries> {
  return invoke<DashboardSeries>("dashboard_series", { rangeDays });
}

export function dashboardDevices(page: number): Promise<DevicePage> {
  return invoke<DevicePage>("dashboard_devices", { page });
}

export function setProfileStatsRange(days: number): Promise<null> {
  return invoke<null>("set_profile_stats_range", { days });
}

# sheet: targets are added here.

# image_component: targets are added here.
